// The dead-stock box of the weekly cockpit: candidates for the marketplace,
// computed from the saved datasets and the shown run's stock snapshot.
import type { AppSettings, ReceiptDatasetSummary } from '../../lib/types';

export interface DeadStockPanelProps {
  // The shown run's id and its stock snapshot; null when no run is shown.
  runId: string | null;
  stockSnapshotId: string | null;
  // The screen's dataset list; the candidates are recomputed when it or the
  // run's id changes.
  datasets: readonly ReceiptDatasetSummary[];
  settings: Pick<AppSettings, 'csvWithBom' | 'deadStockCandidateUploadUrl'>;
  // The screen is running, saving or exporting.
  busy: boolean;
  // Changes on each new run, deletion and reset: the written CSV's path is
  // forgotten then.
  clearToken: number;
  // Runs an export in the screen's exporting phase. `folder` receives the
  // screen's output folder (asked for when none is set; the action is not
  // called when the dialog is cancelled); a failure goes to the screen's error
  // box with `fallback` when it carries no message of its own.
  runExport: (fallback: string, action: (folder: string) => Promise<void>) => Promise<void>;
}

export function DeadStockPanel(_props: DeadStockPanelProps) {
  return null;
}
