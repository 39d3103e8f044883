// What each screen receives from the shell. A screen's own state dies with
// the screen; what outlives it is held by the shell and handed in here.
import type { AppSettings, PreImportReadiness } from '../lib/types';
import type { RouteId } from './routes';

export interface ClaimsFileListProps {
  filePaths: string[];
  // Adds paths to the shared list (only new ".cyo" paths are kept).
  onFilesSelected: (paths: string[]) => void;
  // Removes one path from the shared list.
  onFileRemove: (path: string) => void;
}

export interface WeeklyCockpitScreenProps extends ClaimsFileListProps {
  settings: AppSettings;
  onRouteChange: (route: RouteId) => void;
}

export interface ConvertScreenProps extends ClaimsFileListProps {
  settings: AppSettings;
  // Replaces the shell's settings with the record the back end saved.
  onSettingsChange: (settings: AppSettings) => void;
}

export interface SettingsScreenProps {
  settings: AppSettings;
  onSettingsChange: (settings: AppSettings) => void;
  // The notice of a newer version found at start-up, or null.
  startupUpdateNotice: string | null;
  // Replaces the shell's pre-import readiness.
  onPreImportStateChange: (readiness: PreImportReadiness) => void;
  // Sets (a version text) or clears (null) the side bar's update button.
  onUpdateAvailableChange: (version: string | null) => void;
  // Sets (or clears, with null) what is asked before the screen is left:
  // true lets the route change.
  onLeaveGuardChange: (guard: LeaveGuard | null) => void;
}

export type LeaveGuard = () => Promise<boolean>;
