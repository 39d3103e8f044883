// What each screen receives from the shell. A screen's own state dies with
// the screen; what outlives it is held by the shell and handed in here.
import type { AppSettings } from '../lib/types';
import type { RouteId } from './routes';
import type { SharedReadActions } from './shared-reads';

export interface ClaimsFileListProps {
  filePaths: string[];
  // Adds paths to the shared list (only new ".cyo" paths are kept).
  onFilesSelected: (paths: string[]) => void;
  // Removes one path from the shared list.
  onFileRemove: (path: string) => void;
}

// The settings as the shell holds them, and the reads of the records the shell
// shows (the settings, the HOT code master, the stock snapshots): a screen
// reads them through these, and tells of a settings record it saved, so that
// the shell follows.
export interface SharedRecordProps {
  settings: AppSettings;
  reads: SharedReadActions;
}

export interface WeeklyCockpitScreenProps extends ClaimsFileListProps, SharedRecordProps {
  onRouteChange: (route: RouteId) => void;
}

export interface ConvertScreenProps extends ClaimsFileListProps, SharedRecordProps {
  // Why the stored settings could not be read; null when they were.
  settingsFailure: string | null;
}

export interface SettingsScreenProps extends SharedRecordProps {
  // Why the stored settings could not be read; null when they were.
  settingsFailure: string | null;
  // The notice of a newer version found at start-up, or null.
  startupUpdateNotice: string | null;
  // Sets (a version text) or clears (null) the side bar's update button.
  onUpdateAvailableChange: (version: string | null) => void;
  // Sets (or clears, with null) what is asked before the screen is left:
  // true lets the route change.
  onLeaveGuardChange: (guard: LeaveGuard | null) => void;
}

export type LeaveGuard = () => Promise<boolean>;
