import { afterEach, describe, expect, test, vi } from 'vitest';
import { OUTSIDE_WINDOW_TEXT, invokeCommand, invokeHost } from './bridge';
import * as commands from './commands';

type Handler = { postMessage: ReturnType<typeof vi.fn> };

function installHandler(answer: (message: unknown) => unknown): Handler {
  const handler = { postMessage: vi.fn(async (message: unknown) => answer(message)) };
  vi.stubGlobal('window', { webkit: { messageHandlers: { tavrel: handler } } });
  return handler;
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('invokeCommand', () => {
  test('resolves with the value of a successful answer', async () => {
    const handler = installHandler(() => ({ ok: true, value: { localOnly: true } }));
    await expect(invokeCommand('get_app_security_status')).resolves.toEqual({ localOnly: true });
    expect(handler.postMessage).toHaveBeenCalledWith({ command: 'get_app_security_status', args: {} });
  });

  test.each([
    ['a command error object', { code: 'FILE_NOT_FOUND', message: 'ファイルが見つかりません。' }],
    ['the dispatcher text', 'Command nope not found'],
  ])('rejects with %s unchanged', async (_label, value) => {
    installHandler(() => ({ ok: false, value }));
    await expect(invokeCommand('nope')).rejects.toEqual(value);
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
    await expect(invokeHost('dialog:ask', { message: 'x' })).rejects.toBe('host operation `dialog:ask` is not allowed');
    expect(handler.postMessage).toHaveBeenCalledWith({ host: 'dialog:ask', args: { message: 'x' } });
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
  ])('%s sends its command and argument keys', async (_name, run, command, args) => {
    const result = { any: 'result' };
    const handler = installHandler(() => ({ ok: true, value: result }));
    await expect(run()).resolves.toBe(result);
    expect(handler.postMessage).toHaveBeenCalledWith({ command, args });
  });
});
