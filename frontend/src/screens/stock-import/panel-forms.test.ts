import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, test } from 'vitest';
import { StockCsvImportPanel } from './stock-csv-import-panel';

// The first paint of each form, before any list has loaded.
describe('the stock panel forms', () => {
  test.each([
    ['standalone', false, true],
    ['embedded', true, false],
  ])('%s', (_name, embedded, hasHeader) => {
    const html = renderToStaticMarkup(createElement(StockCsvImportPanel, { embedded }));
    expect(html.includes('<h1')).toBe(hasHeader);
    expect(html).toContain('1. 現在庫CSVを選択');
    // Before the list is read it is loading, not empty.
    expect(html).toContain('保存済み現在庫データを読み込んでいます。');
    expect(html).not.toContain('保存済み現在庫データはありません。');
    expect(html).not.toContain('2. カラム推定結果を確認');
  });
});
