import { describe, expect, test } from 'vitest';
import { DEFAULT_SETTINGS } from '../../lib/settings';
import type { ConversionResult, ReceiptDatasetSummary, ValidationResponse } from '../../lib/types';
import {
  adoptedUploadPageUrl,
  canExport,
  coverageText,
  exportArgs,
  statusOfResult,
  statusOfValidation,
  toggleDataset,
  totalLineText,
  validationStateText,
} from './adopted-list';

const validation = (blockedFiles: number, warningFiles: number, totalLineCount = 12345) =>
  ({ blockedFiles, warningFiles, totalLineCount }) as ValidationResponse;

describe('statuses and the file check tiles', () => {
  test.each([
    ['a blocked file', validation(1, 1), 'error', '処理不可あり'],
    ['a warning file', validation(0, 2), 'warning', '処理可能'],
    ['clean files', validation(0, 0), 'ready', '処理可能'],
  ] as const)('%s', (_name, v, status, label) => {
    expect(statusOfValidation(v)).toBe(status);
    expect(validationStateText(status, v)).toBe(label);
  });

  test.each([
    ['idle', null, '未選択'],
    ['validating', validation(1, 0), '検証中'],
    ['converting', validation(1, 0), '処理不可あり'],
    ['error', null, '処理可能'],
  ] as const)('status %s', (status, v, label) => {
    expect(validationStateText(status, v)).toBe(label);
  });

  test('total lines', () => {
    expect(totalLineText(null)).toBe('-');
    expect(totalLineText(validation(0, 0, 12345))).toBe('12,345行');
  });

  test.each([
    [{ errorCount: 1, warningCount: 3 }, 'error'],
    [{ errorCount: 0, warningCount: 3 }, 'warning'],
    [{ errorCount: 0, warningCount: 0 }, 'success'],
  ] as const)('result %j', (counts, status) => {
    expect(statusOfResult(counts as ConversionResult)).toBe(status);
  });
});

describe('the export', () => {
  test.each([
    [[], [], 'idle', false],
    [['/a.cyo'], [], 'ready', true],
    [[], ['receipt_dataset_1'], 'idle', true],
    [['/a.cyo'], [], 'error', true],
    [['/a.cyo'], ['receipt_dataset_1'], 'converting', false],
  ] as const)('files %j, datasets %j, status %s: enabled %s', (files, ids, status, enabled) => {
    expect(canExport(files, ids, status)).toBe(enabled);
  });

  test('sends the seven values, the drug master as null when the settings have none', () => {
    const args = exportArgs([], 'kokuho', '/out', true, false, DEFAULT_SETTINGS, ['receipt_dataset_2']);
    expect(args).toEqual({
      filePaths: [],
      sourceKind: 'kokuho',
      outputDir: '/out',
      includeQuantityStats: true,
      csvWithBom: false,
      drugMasterPath: null,
      savedDatasetIds: ['receipt_dataset_2'],
    });
  });

  test('selection keeps the order of choosing and holds an id once', () => {
    let selected = toggleDataset([], 'b');
    selected = toggleDataset(selected, 'a');
    expect(selected).toEqual(['b', 'a']);
    expect(toggleDataset(selected, 'b')).toEqual(['a']);
  });
});

describe('texts', () => {
  test.each([
    [null, 'https://www.kardona.jp/pharmacies/adopted_medicines#csv-import'],
    ['   ', 'https://www.kardona.jp/pharmacies/adopted_medicines#csv-import'],
    [' http://localhost:3000/pharmacies/adopted_medicines ', 'http://localhost:3000/pharmacies/adopted_medicines'],
  ])('upload page for %j', (url, expected) => {
    expect(adoptedUploadPageUrl({ ...DEFAULT_SETTINGS, adoptedMedicineUploadUrl: url })).toBe(expected);
  });

  const withCoverage = (start: string | null, end: string | null) =>
    ({ importSummary: { coverageStartDate: start, coverageEndDate: end } }) as ReceiptDatasetSummary;
  test.each([
    [null, null, null],
    ['2026-10-01', null, '調剤日範囲: 2026-10-01〜不明'],
    [null, '2026-12-01', '調剤日範囲: 不明〜2026-12-01'],
  ])('coverage %j to %j', (start, end, expected) => {
    const text = coverageText(withCoverage(start, end));
    if (expected === null) expect(text).toBeNull();
    else expect(text?.startsWith(`${expected}。週次累積データの重複`)).toBe(true);
  });
});
