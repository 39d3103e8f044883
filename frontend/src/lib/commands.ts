// One wrapper per back-end command the screens call. Each passes its
// parameters under the command's argument keys and returns the bridge's
// promise as it is: no retry, cache, time-out or change of the result.
import { invokeCommand } from './bridge';
import type { AppSecurityStatus, AppSettings, LegalConsentAcceptRequest, LegalConsentStatus } from './types';

export const getLegalConsent = () => invokeCommand<LegalConsentStatus>('get_legal_consent');

export const acceptLegalConsent = (request: LegalConsentAcceptRequest) =>
  invokeCommand<LegalConsentStatus>('accept_legal_consent', { request });

export const getSettings = () => invokeCommand<AppSettings>('get_settings');

export const updateSettings = (settings: AppSettings) => invokeCommand<AppSettings>('update_settings', { settings });

export const revealInFinder = (path: string) => invokeCommand<null>('reveal_in_finder', { path });

export const openAdoptedMedicineUploadPage = (url: string | null) =>
  invokeCommand<string>('open_adopted_medicine_upload_page', { url });

export const openDeadStockCandidateUploadPage = (url: string | null) =>
  invokeCommand<string>('open_dead_stock_candidate_upload_page', { url });

export const openDrugMasterDownloadPage = () => invokeCommand<null>('open_drug_master_download_page');

export const openHotCodeDownloadPage = () => invokeCommand<null>('open_hot_code_download_page');

export const openHotCodeZipDownload = () => invokeCommand<null>('open_hot_code_zip_download');

export const getAppSecurityStatus = () => invokeCommand<AppSecurityStatus>('get_app_security_status');
