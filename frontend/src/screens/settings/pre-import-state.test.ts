import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { DEFAULT_SETTINGS } from '../../lib/settings';
import type { HotCodeEntry, HotCodeMasterSummary, StockSnapshotSummary } from '../../lib/types';
import {
  downloadProgressText,
  formatByteSize,
  hotPreviewCells,
  importTodoItems,
  latestImportedAt,
} from './pre-import-state';
import { formValuesOf, settingsSchema, settingsToSave } from './settings-form';

const startZone = process.env.TZ;
beforeEach(() => {
  process.env.TZ = 'Asia/Tokyo';
});
afterEach(() => {
  if (startZone === undefined) delete process.env.TZ;
  else process.env.TZ = startZone;
});

const snapshot = (importedAt: string) => ({ importedAt }) as StockSnapshotSummary;
const summary = { importedAt: '2026-12-15T00:30:00+00:00' } as HotCodeMasterSummary;

describe('the readiness items', () => {
  test('nothing prepared', () => {
    expect(importTodoItems(null, null, null, [])).toEqual([
      {
        label: '医薬品マスター設定済み',
        ready: false,
        unreadable: false,
        dateLine: '未設定',
        nextStep: '下の医薬品マスターインポートでZIP/CSVを選択して保存してください。',
      },
      {
        label: 'HOTコードマスター取込済み',
        ready: false,
        unreadable: false,
        dateLine: '未インポート',
        nextStep: '医薬品マスターの次にHOTコードマスターを取り込んでください。',
      },
      {
        label: '現在庫CSV取込済み',
        ready: false,
        unreadable: false,
        dateLine: '未インポート',
        nextStep: 'この画面の現在庫CSVインポートから在庫CSVを取り込んでください。',
      },
    ]);
  });

  // A failed read never reads as "not imported"; a value known before it still counts.
  test.each([
    ['both unreadable, nothing known', null, [], { hot: true, stock: true }, [true, true]],
    ['an unreadable master beside stored stock', null, [snapshot('2026-12-01T00:00:00Z')], { hot: true, stock: false }, [true, false]],
    ['a master just imported stays known', summary, [], { hot: true, stock: true }, [false, true]],
    ['stock known from before stays known', null, [snapshot('2026-12-01T00:00:00Z')], { hot: false, stock: true }, [false, false]],
  ] as const)('%s', (_label, hot, snapshots, failures, [hotUnreadable, stockUnreadable]) => {
    const [, hotItem, stockItem] = importTodoItems(null, null, hot, snapshots, failures);
    for (const [item, unreadable] of [[hotItem, hotUnreadable], [stockItem, stockUnreadable]] as const) {
      expect(item.unreadable).toBe(unreadable);
      if (unreadable) {
        expect(item).toMatchObject({ ready: false, dateLine: '読み込めませんでした' });
        expect(item.nextStep).toContain('再読み込み');
      } else {
        expect(item.dateLine).not.toBe('読み込めませんでした');
      }
    }
  });

  test('everything prepared', () => {
    const items = importTodoItems('/m/y.csv', '2026-12-14T23:10:00.000Z', summary, [
      snapshot('2026-12-13T01:00:00+00:00'),
      snapshot('2026-12-15T02:00:00+00:00'),
      snapshot('2026-12-14T01:00:00+00:00'),
    ]);
    expect(items.map((item) => [item.ready, item.dateLine])).toEqual([
      [true, '選択保存日: 2026/12/15 8:10'],
      [true, 'インポート日: 2026/12/15 9:30'],
      [true, '最新インポート日: 2026/12/15 11:00 / 保存3件'],
    ]);
  });

  test.each([
    ['a path without a time', '/m/y.csv', null, true, '設定済み（日付未記録）'],
    ['an empty path', '', '2026-12-14T23:10:00.000Z', false, '未設定'],
  ])('the drug master with %s', (_name, path, time, ready, line) => {
    expect(importTodoItems(path, time, null, [])[0]).toMatchObject({ ready, dateLine: line });
  });

  // The defaults stand in for settings that could not be read: their empty path is no answer.
  test('settings that could not be read leave the drug master unknown, not missing', () => {
    expect(importTodoItems(null, null, null, [], { hot: false, stock: false, settings: true })[0]).toEqual({
      label: '医薬品マスター設定済み',
      ready: false,
      unreadable: true,
      dateLine: '読み込めませんでした',
      nextStep: '保存済みの設定を確認できません。「再読み込み」でもう一度読み込むか、「設定を保存」で設定を保存してください。',
    });
  });

  test('the latest import is the greatest text', () => {
    expect(latestImportedAt([snapshot('2026-01-02T00:00:00+00:00'), snapshot('2026-10-01T00:00:00+00:00')])).toBe(
      '2026-10-01T00:00:00+00:00',
    );
  });
});

describe('settings', () => {
  const valid = formValuesOf(DEFAULT_SETTINGS);
  test.each([
    ['the defaults', {}, true],
    ['0 decimal places', { decimalPlaces: 0 }, true],
    ['4 decimal places', { decimalPlaces: 4 }, true],
    ['5 decimal places', { decimalPlaces: 5 }, false],
    ['-1 decimal places', { decimalPlaces: -1 }, false],
    ['1.5 decimal places', { decimalPlaces: 1.5 }, false],
    ['an empty decimal field', { decimalPlaces: Number.NaN }, false],
    ['an empty drug master path', { drugMasterPath: '' }, false],
    ['a drug master path', { drugMasterPath: '/m.zip' }, true],
    ['an address that is not one', { adoptedMedicineUploadUrl: 'anything' }, true],
  ])('%s', (_name, change, ok) => {
    expect(settingsSchema.safeParse({ ...valid, ...change }).success).toBe(ok);
  });

  test('blank addresses are sent as null and others trimmed', () => {
    const saved = settingsToSave({
      ...valid,
      adoptedMedicineUploadUrl: '  ',
      deadStockCandidateUploadUrl: ' http://localhost:3000/pharmacies/medicines ',
    });
    expect(saved.adoptedMedicineUploadUrl).toBeNull();
    expect(saved.deadStockCandidateUploadUrl).toBe('http://localhost:3000/pharmacies/medicines');
    expect(Object.keys(saved)).toEqual(Object.keys(DEFAULT_SETTINGS));
  });

  test('null addresses show as empty fields', () => {
    expect(valid.adoptedMedicineUploadUrl).toBe('');
    expect(settingsToSave(valid)).toEqual(DEFAULT_SETTINGS);
  });
});

describe('the HOT preview cells', () => {
  const entry = (change: Partial<HotCodeEntry>) =>
    ({
      brandName: 'ブランド',
      receiptDrugName: 'レセ名',
      individualDrugCode: '1234567F1011',
      receiptCodes: ['610000001', '620000002'],
      packageUnitQuantity: '10',
      packageUnitUnit: '錠',
      salesPackageUnitCode: '14987000000001',
      ...change,
    }) as HotCodeEntry;

  test.each([
    ['a full entry', {}, ['ブランド', '1234567F1011', '610000001 / 620000002', '10 錠', '14987000000001']],
    ['no brand name', { brandName: '' }, ['レセ名', '1234567F1011', '610000001 / 620000002', '10 錠', '14987000000001']],
    [
      'empty values',
      { brandName: '', receiptDrugName: '', individualDrugCode: '', receiptCodes: [], packageUnitQuantity: '', packageUnitUnit: '', salesPackageUnitCode: '' },
      ['-', '-', '-', '-', '-'],
    ],
    ['a unit without a quantity', { packageUnitQuantity: '' }, ['ブランド', '1234567F1011', '610000001 / 620000002', '錠', '14987000000001']],
  ])('%s', (_name, change, cells) => {
    expect(Object.values(hotPreviewCells(entry(change)))).toEqual(cells);
  });
});

describe('download sizes', () => {
  test.each([
    [0, null, 'ダウンロード: 0 B'],
    [1023, 0, 'ダウンロード: 1023 B'],
    [1536, 1_048_576, 'ダウンロード: 1.5 KB / 1.0 MB'],
    [5_452_595, 10_485_760, 'ダウンロード: 5.2 MB / 10.0 MB'],
  ])('%d of %j', (done, total, text) => {
    expect(downloadProgressText(done, total)).toBe(text);
  });

  test('the unit boundaries', () => {
    expect(formatByteSize(1024)).toBe('1.0 KB');
    expect(formatByteSize(1_048_575)).toBe('1024.0 KB');
    expect(formatByteSize(1_048_576)).toBe('1.0 MB');
  });
});
