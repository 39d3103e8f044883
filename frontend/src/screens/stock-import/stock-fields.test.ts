import { describe, expect, test } from 'vitest';
import type { StockCsvPreview } from '../../lib/types';
import {
  columnSelectValue,
  headerOfSelectValue,
  importRequest,
  mappingSaveRequest,
  missingRequired,
  previewTable,
  type EditedMapping,
} from './stock-fields';

const complete: EditedMapping = { drugName: '薬品名', currentStockQuantity: '在庫数', stockUnit: '単位' };

describe('missingRequired', () => {
  test.each<[string, EditedMapping, string[]]>([
    ['an empty mapping', {}, ['医薬品名', '現在庫数', '在庫単位']],
    ['all three set', complete, []],
    ['the name set to no column', { ...complete, drugName: null }, ['医薬品名']],
    ['an empty header text counts as unset', { ...complete, stockUnit: '' }, ['在庫単位']],
    ['optional fields do not count', { yjCode: 'YJ', drugName: 'x' }, ['現在庫数', '在庫単位']],
    // A header the chosen file lacks still counts as set: it is sent as saved.
    ['a header missing from the file', { ...complete, currentStockQuantity: '旧在庫' }, []],
  ])('%s', (_name, mapping, expected) => {
    expect(missingRequired(mapping)).toEqual(expected);
  });
});

const preview = {
  fileName: 'zaiko.csv',
  headerSignature: 'a'.repeat(64),
  headers: ['h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'h7', 'h8', 'h9'],
  rows: Array.from({ length: 7 }, (_, i) => ({ h1: `r${i}`, h2: '', h9: 'late' })),
} as unknown as StockCsvPreview;

describe('the requests', () => {
  test('saving a mapping sends the preview signature, every key and the file name as the hint', () => {
    expect(mappingSaveRequest('卸A', preview, complete)).toEqual({
      displayName: '卸A',
      headerSignature: 'a'.repeat(64),
      columnMapping: {
        drugName: '薬品名',
        currentStockQuantity: '在庫数',
        stockUnit: '単位',
        yjCode: null,
        receiptCode: null,
        dosageForm: null,
        genericName: null,
        stockValue: null,
        supplier: null,
        shelfLocation: null,
        lastStockDate: null,
      },
      sourceAppHint: 'zaiko.csv',
    });
  });

  test.each([
    ['with a saved mapping in use', 'stock_mapping_1'],
    ['without one', null],
  ])('an import %s', (_name, mappingId) => {
    const request = importRequest('/tmp/zaiko.csv', '2026-12-15', mappingId, complete);
    expect(Object.keys(request)).toEqual(['filePath', 'stockAsOfDate', 'mappingId', 'columnMapping']);
    expect(request).toMatchObject({ filePath: '/tmp/zaiko.csv', stockAsOfDate: '2026-12-15', mappingId });
    expect(Object.keys(request.columnMapping)).toHaveLength(11);
  });
});

describe('previewTable', () => {
  test('keeps the first eight headers and five rows and shows "-" for empty or missing cells', () => {
    const table = previewTable(preview);
    expect(table.headers).toEqual(['h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'h7', 'h8']);
    expect(table.rows).toHaveLength(5);
    expect(table.rows[0]).toEqual(['r0', '-', '-', '-', '-', '-', '-', '-']);
  });
});

describe('the column select', () => {
  const headers = ['薬品名', '在庫数', 'none'];
  test.each<[string, string | null, string]>([
    ['no column', null, 'none'],
    ['a header of the file', '在庫数', 'h1'],
    ['a header named like the no-column value', 'none', 'h2'],
    ['a header the file lacks shows the placeholder', '旧在庫', ''],
  ])('%s', (_name, header, value) => {
    expect(columnSelectValue(headers, header)).toBe(value);
    if (value !== '') expect(headerOfSelectValue(headers, value)).toBe(header);
  });
});
