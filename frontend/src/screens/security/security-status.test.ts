import { describe, expect, test } from 'vitest';
import type { AppSecurityStatus } from '../../lib/types';
import { securityTiles } from './security-status';

const SAFE: AppSecurityStatus = {
  localOnly: true,
  telemetryEnabled: false,
  uploadEnabled: false,
  rawReceiptLoggingEnabled: false,
  updateCheckEnabled: true,
};

describe('securityTiles', () => {
  test.each<[string, AppSecurityStatus | null, boolean[]]>([
    ['no status yet reads safe', null, [true, true, true, true]],
    ['the back end\'s constant status reads safe', SAFE, [true, true, true, true]],
    ['processing outside the machine', { ...SAFE, localOnly: false }, [false, true, true, true]],
    ['telemetry on', { ...SAFE, telemetryEnabled: true }, [true, false, true, true]],
    ['upload on', { ...SAFE, uploadEnabled: true }, [true, true, false, true]],
    ['claims text logged', { ...SAFE, rawReceiptLoggingEnabled: true }, [true, true, true, false]],
    ['the update check is not a tile', { ...SAFE, updateCheckEnabled: false }, [true, true, true, true]],
  ])('%s', (_case, status, safe) => {
    const tiles = securityTiles(status);
    expect(tiles.map((tile) => tile.label)).toEqual(['ローカル処理', 'テレメトリ', 'アップロード機能', 'レセプト本文ログ']);
    expect(tiles.map((tile) => tile.safe)).toEqual(safe);
  });
});
