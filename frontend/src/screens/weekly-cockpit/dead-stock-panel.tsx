// The dead-stock box of the weekly cockpit: candidates for the marketplace,
// computed from the saved datasets and the shown run's stock snapshot.
import { ExternalLink, FileDown } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import {
  exportDeadStockCandidatesCsv,
  getDeadStockEvents,
  getStockSnapshot,
  openDeadStockCandidateUploadPage,
} from '../../lib/commands';
import { errorText } from '../../lib/errors';
import { fileBaseName } from '../../lib/format';
import type { AppSettings, ReceiptDatasetSummary } from '../../lib/types';
import { Button } from '../../ui/button';
import {
  DEAD_STOCK_LOAD_FAILED_TEXT,
  deadStockCountText,
  loadDeadStockCandidates,
  toDeadStockCsvRows,
  type DeadStockComputation,
} from './dead-stock-candidates';

export interface DeadStockPanelProps {
  // The shown run's id and its stock snapshot; null when no run is shown.
  runId: string | null;
  stockSnapshotId: string | null;
  // The screen's dataset list; the candidates are recomputed when it or the
  // run's id changes.
  datasets: readonly ReceiptDatasetSummary[];
  // The dataset list could not be read: no candidates are computed from it.
  datasetsUnreadable?: boolean;
  // The stored settings, read again when they could not be; null (and the
  // refusal shown in the screen's error box) when they still cannot be.
  settingsInForce: () => Promise<AppSettings | null>;
  // The screen is running, saving or exporting.
  busy: boolean;
  // A weekly run is under way: its new run and the dataset list read after
  // it arrive one after the other, and are computed from once, together.
  held?: boolean;
  // Changes on each new run, deletion and reset: the written CSV's path is
  // forgotten then.
  clearToken: number;
  // Runs an export in the screen's exporting phase. `folder` receives the
  // screen's output folder (asked for when none is set; the action is not
  // called when the dialog is cancelled); a failure goes to the screen's error
  // box with `fallback` when it carries no message of its own.
  runExport: (fallback: string, action: (folder: string) => Promise<void>) => Promise<void>;
}

export const DEAD_STOCK_CSV_FAILED_TEXT = 'カルドナ候補CSVを作成できませんでした。';
export const DEAD_STOCK_UPLOAD_PAGE_FAILED_TEXT = 'Tavrelのデッドストック候補CSV取り込み画面を開けませんでした。';

export function DeadStockPanel({
  runId,
  stockSnapshotId,
  datasets,
  datasetsUnreadable = false,
  settingsInForce,
  busy,
  held = false,
  clearToken,
  runExport,
}: DeadStockPanelProps) {
  const [computation, setComputation] = useState<DeadStockComputation>({ state: 'computing' });
  const candidates = computation.state === 'found' ? computation.candidates : [];
  const [uploadPageError, setUploadPageError] = useState<string | null>(null);
  // The written CSV belongs to the clear token it was written under, so a new
  // run, a deletion or a reset forgets it without a render of its own.
  const [written, setWritten] = useState<{ path: string; token: number } | null>(null);
  const csvPath = written !== null && written.token === clearToken ? written.path : null;

  // Reads overlap when the run or the list changes while datasets are still
  // being read: only the newest computation may store what it found.
  const computations = useRef(0);
  useEffect(() => {
    if (held) return;
    const ticket = ++computations.current;
    if (runId === null || datasetsUnreadable) {
      setComputation({ state: 'found', candidates: [] });
      return;
    }
    setComputation({ state: 'computing' });
    loadDeadStockCandidates({
      datasets,
      stockSnapshotId: stockSnapshotId ?? '',
      readEvents: getDeadStockEvents,
      readSnapshot: getStockSnapshot,
      // An outdated computation's result would be dropped: it is not made.
      wanted: () => ticket === computations.current,
    }).then(
      (found) => {
        if (found === null || ticket !== computations.current) return;
        setComputation({ state: 'found', candidates: found });
      },
      (failure: unknown) => {
        if (ticket !== computations.current) return;
        setComputation({ state: 'failed', message: errorText(failure, DEAD_STOCK_LOAD_FAILED_TEXT) });
      },
    );
  }, [runId, stockSnapshotId, datasets, datasetsUnreadable, held]);

  const exportCsv = async () => {
    const settings = await settingsInForce();
    if (!settings) return;
    await runExport(DEAD_STOCK_CSV_FAILED_TEXT, async (folder) => {
      const result = await exportDeadStockCandidatesCsv({
        outputDir: folder,
        csvWithBom: settings.csvWithBom,
        rows: toDeadStockCsvRows(candidates),
      });
      setWritten(result.outputCsvPath ? { path: result.outputCsvPath, token: clearToken } : null);
    });
  };

  // The page opens in the browser; when it cannot, the user is told why and
  // can open the address by hand.
  const openUploadPage = async () => {
    setUploadPageError(null);
    const settings = await settingsInForce();
    if (!settings) return;
    openDeadStockCandidateUploadPage(settings.deadStockCandidateUploadUrl ?? null).catch((failure: unknown) =>
      setUploadPageError(`${errorText(failure, DEAD_STOCK_UPLOAD_PAGE_FAILED_TEXT)} URLをブラウザで開いてください。`),
    );
  };

  const countText = deadStockCountText(computation, datasetsUnreadable);

  return (
    <section aria-labelledby="dead-stock-title" className="flex flex-col gap-3 border border-border p-4" data-testid="dead-stock-panel">
      <h3 id="dead-stock-title" className="font-bold">
        過剰在庫をカルドナ候補へ
      </h3>
      {countText !== null && (
        <p className="text-sm" data-testid="dead-stock-count">
          {countText}
        </p>
      )}
      {computation.state === 'failed' && (
        <p role="alert" className="text-sm font-bold text-destructive">
          {computation.message}
        </p>
      )}
      {csvPath !== null && <p className="font-mono text-sm break-all">{fileBaseName(csvPath)}</p>}
      <div className="flex flex-wrap gap-2">
        <Button variant="outline" disabled={busy || candidates.length === 0} onClick={() => void exportCsv()}>
          <FileDown aria-hidden="true" />
          候補CSVを作成
        </Button>
        {csvPath !== null && (
          <Button variant="secondary" onClick={() => void openUploadPage()}>
            <ExternalLink aria-hidden="true" />
            Tavrelで取り込む
          </Button>
        )}
      </div>
      {csvPath !== null && uploadPageError !== null && (
        <p role="alert" data-testid="upload-page-error" className="text-sm font-bold text-destructive">
          {uploadPageError}
        </p>
      )}
    </section>
  );
}
