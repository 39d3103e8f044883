import { afterEach, describe, expect, test, vi } from 'vitest';
import { HostTextFailure, OUTSIDE_WINDOW_TEXT, argumentsText, invokeCommand, invokeHost } from './bridge';
import { errorText } from './errors';
import * as commands from './commands';

type Handler = { postMessage: ReturnType<typeof vi.fn> };

function installHandler(answer: (message: unknown) => unknown): Handler {
  const handler = { postMessage: vi.fn(async (message: unknown) => answer(message)) };
  vi.stubGlobal('window', { webkit: { messageHandlers: { tavrel: handler } } });
  return handler;
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('invokeCommand', () => {
  test('resolves with the value of a successful answer', async () => {
    const handler = installHandler(() => ({ ok: true, value: { localOnly: true } }));
    await expect(invokeCommand('get_app_security_status')).resolves.toEqual({ localOnly: true });
    expect(handler.postMessage).toHaveBeenCalledWith({ command: 'get_app_security_status', args: '{}' });
  });

  test('rejects with a command error object unchanged', async () => {
    const value = { code: 'FILE_NOT_FOUND', message: 'ファイルが見つかりません。' };
    installHandler(() => ({ ok: false, value }));
    await expect(invokeCommand('nope')).rejects.toEqual(value);
  });

  // A text answer carries its text as the message only when it is written for
  // the user; the screen's fixed text stands in for a usage text.
  test.each([
    ['the dispatcher usage text', 'invalid args `request` for command `run_weekly_cockpit`: invalid value: integer `-1`, expected u8', ''],
    ['an unknown command', 'Command nope not found', ''],
    ['a refusal written for the user', '次のファイルは名前の文字コード（Shift_JISなど）に対応していないため使えません：「a.cyo」。', '次のファイルは名前の文字コード（Shift_JISなど）に対応していないため使えません：「a.cyo」。'],
  ])('rejects a text answer (%s) with a HostTextFailure keeping the original', async (_label, value, message) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    installHandler(() => ({ ok: false, value }));
    const failure = await invokeCommand('nope').catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(HostTextFailure);
    expect((failure as HostTextFailure).original).toBe(value);
    expect((failure as HostTextFailure).message).toBe(message);
    expect(errorText(failure, '週次在庫を更新できませんでした。')).toBe(message || '週次在庫を更新できませんでした。');
  });

  test('resolves null results as null', async () => {
    installHandler(() => ({ ok: true, value: null }));
    await expect(invokeCommand('open_hot_code_download_page')).resolves.toBeNull();
  });

  test('outside the window it rejects with an explanation', async () => {
    vi.stubGlobal('window', {});
    await expect(invokeCommand('get_settings')).rejects.toThrow(OUTSIDE_WINDOW_TEXT);
  });

  test('an answer of the wrong shape is a failure, not a result', async () => {
    installHandler(() => 'garbage');
    await expect(invokeCommand('get_settings')).rejects.toBeInstanceOf(Error);
  });
});

describe('invokeHost', () => {
  test('sends the operation name and arguments', async () => {
    const handler = installHandler(() => ({ ok: false, value: 'host operation `dialog:ask` is not allowed' }));
    await expect(invokeHost('dialog:ask', { message: 'x' })).rejects.toMatchObject({
      original: 'host operation `dialog:ask` is not allowed',
      message: '',
    });
    expect(handler.postMessage).toHaveBeenCalledWith({ host: 'dialog:ask', args: '{"message":"x"}' });
  });
});

describe('command wrappers', () => {
  const settings = {
    csvWithBom: true,
    includeQuantityStatsByDefault: false,
    decimalPlaces: 2,
    confirmOverwrite: true,
    checkUpdatesOnStartup: false,
    saveHistory: true,
    includeInputFileNamesInReport: true,
    drugMasterPath: null,
    drugMasterImportedAt: null,
    adoptedMedicineUploadUrl: null,
    deadStockCandidateUploadUrl: null,
  };
  const request = { termsVersion: 't', privacyVersion: 'p', dpaVersion: 'd' };
  const market = {
    filePaths: ['/a.cyo'],
    sourceKind: 'auto' as const,
    outputDir: '/out',
    includeQuantityStats: false,
    csvWithBom: true,
    drugMasterPath: null,
    savedDatasetIds: ['d1'],
  };
  const deadStock = { outputDir: '/out', csvWithBom: true, rows: [] };
  const pdf = { outputDir: '/out', pdfBytes: [37, 80], weeklyCockpitRunId: null };
  const weeklyCsv = { runId: 'r', outputDir: '/out', csvWithBom: true, decimalPlaces: 2 };
  const anyRequest = { any: 'request' };
  test.each([
    ['getLegalConsent', () => commands.getLegalConsent(), 'get_legal_consent', {}],
    ['acceptLegalConsent', () => commands.acceptLegalConsent(request), 'accept_legal_consent', { request }],
    ['getSettings', () => commands.getSettings(), 'get_settings', {}],
    ['updateSettings', () => commands.updateSettings(settings), 'update_settings', { settings }],
    ['revealInFinder', () => commands.revealInFinder('/a/b.csv'), 'reveal_in_finder', { path: '/a/b.csv' }],
    ['openAdoptedMedicineUploadPage', () => commands.openAdoptedMedicineUploadPage(null), 'open_adopted_medicine_upload_page', { url: null }],
    ['openDeadStockCandidateUploadPage', () => commands.openDeadStockCandidateUploadPage('https://x'), 'open_dead_stock_candidate_upload_page', { url: 'https://x' }],
    ['openDrugMasterDownloadPage', () => commands.openDrugMasterDownloadPage(), 'open_drug_master_download_page', {}],
    ['openHotCodeDownloadPage', () => commands.openHotCodeDownloadPage(), 'open_hot_code_download_page', {}],
    ['openHotCodeZipDownload', () => commands.openHotCodeZipDownload(), 'open_hot_code_zip_download', {}],
    ['getAppSecurityStatus', () => commands.getAppSecurityStatus(), 'get_app_security_status', {}],
    ['validateReceiptFiles', () => commands.validateReceiptFiles(['/a.cyo'], 'auto'), 'validate_receipt_files', { filePaths: ['/a.cyo'], sourceKind: 'auto' }],
    ['anonymizeAndExportMarketCsv', () => commands.anonymizeAndExportMarketCsv(market), 'anonymize_and_export_market_csv', market],
    ['getReceiptDatasets', () => commands.getReceiptDatasets(), 'get_receipt_datasets', {}],
    ['getReceiptDataset', () => commands.getReceiptDataset('d1'), 'get_receipt_dataset', { id: 'd1' }],
    ['deleteReceiptDataset', () => commands.deleteReceiptDataset('d1'), 'delete_receipt_dataset_command', { id: 'd1' }],
    ['getConversionHistory', () => commands.getConversionHistory(), 'get_conversion_history', {}],
    ['clearConversionHistory', () => commands.clearConversionHistory(), 'clear_conversion_history', {}],
    ['resetInventoryPredictionData', () => commands.resetInventoryPredictionData(true), 'reset_inventory_prediction_data', { regenerateKey: true }],
    ['exportDeadStockCandidatesCsv', () => commands.exportDeadStockCandidatesCsv(deadStock), 'export_dead_stock_candidates_csv', { request: deadStock }],
    ['previewStockCsv', () => commands.previewStockCsv('/s.csv'), 'preview_stock_csv', { filePath: '/s.csv' }],
    ['listStockColumnMappings', () => commands.listStockColumnMappings(), 'list_stock_column_mappings_command', {}],
    ['saveStockColumnMapping', () => commands.saveStockColumnMapping(anyRequest as never), 'save_stock_column_mapping_command', { request: anyRequest }],
    ['importStockSnapshot', () => commands.importStockSnapshot(anyRequest as never), 'import_stock_snapshot_command', { request: anyRequest }],
    ['getStockSnapshots', () => commands.getStockSnapshots(), 'get_stock_snapshots', {}],
    ['getStockSnapshot', () => commands.getStockSnapshot('s1'), 'get_stock_snapshot', { id: 's1' }],
    ['deleteStockSnapshot', () => commands.deleteStockSnapshot('s1'), 'delete_stock_snapshot_command', { id: 's1' }],
    ['previewHotCodeMaster', () => commands.previewHotCodeMaster('/h.zip'), 'preview_hot_code_master_command', { filePath: '/h.zip' }],
    ['importHotCodeMaster', () => commands.importHotCodeMaster('/h.zip'), 'import_hot_code_master_command', { filePath: '/h.zip' }],
    ['getHotCodeMasterSummary', () => commands.getHotCodeMasterSummary(), 'get_hot_code_master_summary_command', {}],
    ['saveOrderRecommendationPdf', () => commands.saveOrderRecommendationPdf(pdf), 'save_order_recommendation_pdf', { request: pdf }],
    ['runWeeklyCockpit', () => commands.runWeeklyCockpit(anyRequest as never), 'run_weekly_cockpit', { request: anyRequest }],
    ['getLatestWeeklyCockpit', () => commands.getLatestWeeklyCockpit(), 'get_latest_weekly_cockpit', {}],
    ['updateWeeklyCockpitDecisions', () => commands.updateWeeklyCockpitDecisions({ runId: 'r', decisions: [] }), 'update_weekly_cockpit_decisions', { request: { runId: 'r', decisions: [] } }],
    ['deleteWeeklyCockpitRun', () => commands.deleteWeeklyCockpitRun('r'), 'delete_weekly_cockpit_run', { id: 'r' }],
    ['exportWeeklyCockpitCsv', () => commands.exportWeeklyCockpitCsv(weeklyCsv), 'export_weekly_cockpit_csv', { request: weeklyCsv }],
  ])('%s sends its command and argument keys', async (_name, run, command, args) => {
    const result = { any: 'result' };
    const handler = installHandler(() => ({ ok: true, value: result }));
    await expect(run()).resolves.toBe(result);
    expect(handler.postMessage).toHaveBeenCalledWith({ command, args: JSON.stringify(args) });
  });
});

describe('argumentsText', () => {
  const MARK = '\u0000tavrel-bytes:0';
  const every = Uint8Array.from({ length: 256 }, (_, i) => i);
  test.each([
    ['no bytes', { a: 'x', n: [1, 2] }, { a: 'x', n: [1, 2] }],
    ['nested bytes, every value', { request: { pdfBytes: every, id: 'r' } }, { request: { pdfBytes: [...every], id: 'r' } }],
    ['empty bytes', { b: new Uint8Array(0) }, { b: [] }],
    ['two blocks in either order', { z: Uint8Array.of(9, 10), a: [Uint8Array.of(99, 100)] }, { z: [9, 10], a: [[99, 100]] }],
    ['a text equal to the mark', { t: MARK, b: Uint8Array.of(255) }, { t: MARK, b: [255] }],
    ['a key equal to the mark', { [MARK]: 1, b: Uint8Array.of(0) }, { [MARK]: 1, b: [0] }],
    ['a view into a larger buffer', { b: new Uint8Array(Uint8Array.of(1, 2, 3, 4).buffer, 1, 2) }, { b: [2, 3] }],
  ])('%s', (_label, args, expected) => {
    expect(argumentsText(args)).toBe(JSON.stringify(expected));
  });
});
