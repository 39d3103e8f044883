// The weekly cockpit, the application's first screen: the week's claims files
// in, one weekly run, its figures, the drugs sorted into three action groups
// with the pharmacist's decisions, and the approved orders out as CSV or PDF.
// Everything shown comes from the back end and is read again on opening.
import { zodResolver } from '@hookform/resolvers/zod';
import { CircleAlert, ClipboardList, RefreshCw } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useForm } from 'react-hook-form';
import {
  deleteWeeklyCockpitRun,
  exportWeeklyCockpitCsv,
  getLatestWeeklyCockpit,
  getReceiptDatasets,
  resetInventoryPredictionData,
  REVEAL_FAILED_TEXT,
  revealInFinder,
  runWeeklyCockpit,
  saveOrderRecommendationPdf,
  updateWeeklyCockpitDecisions,
} from '../../lib/commands';
import { errorText } from '../../lib/errors';
import { failureMessages, failureOf, readStored, UNREADABLE_TEXT, valueOr } from '../../lib/stored-read';
import { fileBaseName } from '../../lib/format';
import { confirmDeletion, DIALOG_FAILED_TEXT, pickClaimsFiles, pickFolder } from '../../lib/host';
import type {
  AppSettings,
  ReceiptDatasetSummary,
  StockSnapshotSummary,
  WeeklyCockpitDecisionStatus,
  WeeklyCockpitRun,
} from '../../lib/types';
import type { WeeklyCockpitScreenProps } from '../../shell/screen-props';
import { SETTINGS_REFUSED_TEXT } from '../../shell/shared-reads';
import { Alert, AlertDescription, AlertTitle } from '../../ui/alert';
import { Button } from '../../ui/button';
import { ProgressBar } from '../../ui/progress-bar';
import { useActionFailure } from '../action-failure';
import { ErrorBox, FailurePlace } from '../error-box';
import { exportFailure } from '../export-folder';
import { ScreenHeader } from '../screen-header';
import { CockpitTiles } from './cockpit-tiles';
import { ALL_READ, forecastCheckMap, lastOutputText, type UnreadableLists } from './cockpit-texts';
import { DeadStockPanel } from './dead-stock-panel';
import { DecisionGroups } from './decision-groups';
import { createDecisionQueueStore, savingDrugKeys, shownRun, type DecisionChange } from './decision-queue';
import { approvedCount, bulkApprovalDrugKeys } from './decisions';
import { ExportBox } from './export-box';
import { ForecastCheckList } from './forecast-check-list';
import { NO_APPROVED_ORDER_TEXT, orderListInput } from '../../order-list/order-pdf-lines';
import type { WeeklyCockpitGroup, WeeklyCockpitRow } from './records';
import { ResetBox } from './reset-box';
import { RunForm } from './run-form';
import { BAD_PERIOD_TEXT, defaultConditions, runCheckMessage, weeklyRunRequest, type RunConditions } from './run-request';
import { runConditionsSchema } from './run-conditions-schema';
import { WeeklyImportQualityPanel } from './weekly-import-quality-panel';

type Phase = 'loading' | 'idle' | 'running' | 'saving' | 'exporting';

const FAILURE_TITLE = '確認してください';
const RUN_FAILED_TEXT = '週次在庫を更新できませんでした。';
const RUN_UNREADABLE_TEXT = '保存済みの週次結果を読み込めませんでした。';
const DATASETS_UNREADABLE_TEXT = '保存済み加工データを読み込めませんでした。';
const SNAPSHOTS_UNREADABLE_TEXT = '現在庫データ一覧を読み込めませんでした。';
const DECISION_FAILED_TEXT = '発注判断を保存できませんでした。';
const BULK_FAILED_TEXT = '一括承認を保存できませんでした。';
const CSV_FAILED_TEXT = '発注CSVを作成できませんでした。';
const PDF_FAILED_TEXT = '発注PDFを作成できませんでした。';
const DELETE_FAILED_TEXT = '週次結果を削除できませんでした。';
const RESET_FAILED_TEXT = '在庫予測データを完全初期化できませんでした。';
const CONDITIONS_INVALID_TEXT = '詳細条件の入力を確認してください。';
const DELETE_QUESTION =
  '現在表示している週次結果と発注判断を削除します。保存済み加工データと現在庫CSVは残します。実行しますか？';
const RESET_QUESTION =
  '他店舗データを誤って取り込んだ場合の完全初期化です。保存済み加工データ、週次結果、予測答え合わせ、現在庫CSVを削除し、HMAC秘密鍵を再生成します。元の.cyoと書き出し済みCSV/PDFは削除しません。実行しますか？';

const isBusy = (phase: Phase) => phase === 'running' || phase === 'saving' || phase === 'exporting';

// The three lists the screen opens with, each answered or with the reason it
// could not be read. The snapshot list is read through the shell, whose
// pre-import badge follows it.
function readLists(readStockSnapshots: () => Promise<StockSnapshotSummary[]>) {
  return Promise.all([
    readStored(getLatestWeeklyCockpit(), RUN_UNREADABLE_TEXT),
    readStored(getReceiptDatasets(), DATASETS_UNREADABLE_TEXT),
    readStored(readStockSnapshots(), SNAPSHOTS_UNREADABLE_TEXT),
  ]);
}

export function WeeklyCockpitScreen({
  reads,
  filePaths,
  onFilesSelected,
  onFileRemove,
  onRouteChange,
}: WeeklyCockpitScreenProps) {
  const conditionsForm = useForm<RunConditions>({
    resolver: zodResolver(runConditionsSchema),
    defaultValues: defaultConditions(new Date()),
    mode: 'onChange',
  });
  const [conditionsOpen, setConditionsOpen] = useState(false);
  // Until the first reads answer, the tiles and the first-run notice would
  // say that nothing is stored; the screen says it is loading instead.
  const [loaded, setLoaded] = useState(false);
  const [revealError, setRevealError] = useState<string | null>(null);
  const [datasets, setDatasets] = useState<ReceiptDatasetSummary[]>([]);
  const [snapshots, setSnapshots] = useState<StockSnapshotSummary[]>([]);
  // The lists that could not be read, with why; shown until a read answers.
  const [unreadable, setUnreadable] = useState<UnreadableLists>(ALL_READ);
  const [group, setGroup] = useState<WeeklyCockpitGroup>('order_now');
  const [phase, setPhaseState] = useState<Phase>('loading');
  const actionFailure = useActionFailure();
  const { reveals, setError } = actionFailure;
  const [outputFolder, setOutputFolder] = useState('');
  const [lastOutputPath, setLastOutputPath] = useState<string | null>(null);
  // Changes with each run, deletion and reset: the dead-stock box forgets its CSV then.
  const [clearToken, setClearToken] = useState(0);

  // The shown run is the stored one with the decisions still being stored
  // applied; every other action waits for the queue to empty.
  // A refused decision is marked on its rows; one made on a row is shown and
  // announced there only, where the pharmacist is: the error box above the
  // rows neither takes nor drops a message for it, which would move the rows
  // under the pointer. A bulk approval's rows may lie far below its button:
  // the error box comes into view.
  const [queue] = useState(() =>
    createDecisionQueueStore(
      (runId, decisions) => updateWeeklyCockpitDecisions({ runId, decisions }),
      errorText,
      (message, refused) => {
        if (refused.fallback === BULK_FAILED_TEXT) setError(message);
      },
    ),
  );
  const decisions = useSyncExternalStore(queue.subscribe, queue.getState);
  const { stored, pending, refusals } = decisions;
  const run = useMemo(() => shownRun({ stored, pending }), [stored, pending]);
  const saving = useMemo(() => savingDrugKeys(pending), [pending]);

  // What the actions read when they run, so that the rows' handlers never
  // change and a row is drawn again only when its own data does.
  const phaseRef = useRef<Phase>('loading');
  const runRef = useRef<WeeklyCockpitRun | null>(null);
  const folderRef = useRef('');
  runRef.current = run;
  folderRef.current = outputFolder;

  const setPhase = useCallback((next: Phase) => {
    phaseRef.current = next;
    setPhaseState(next);
  }, []);

  // A run from the back end; one for the shown run keeps the rows that did
  // not change.
  const showRun = useCallback((next: WeeklyCockpitRun | null) => queue.dispatch({ type: 'shown', run: next }), [queue]);

  const storeLists = useCallback(
    ([latest, datasetList, snapshotList]: Awaited<ReturnType<typeof readLists>>) => {
      showRun(valueOr(latest, null));
      setDatasets(valueOr(datasetList, []));
      setSnapshots(valueOr(snapshotList, []));
      setUnreadable({ run: failureOf(latest), datasets: failureOf(datasetList), snapshots: failureOf(snapshotList) });
    },
    [showRun],
  );

  const reload = useCallback(async () => {
    await queue.whenStored();
    setPhase('loading');
    storeLists(await readLists(reads.readStockSnapshots));
    setLoaded(true);
    setPhase('idle');
  }, [queue, reads, setPhase, storeLists]);

  useEffect(() => {
    void reload();
  }, [reload]);

  // 再読み込み reads the settings again too: a settings file put right since
  // is then in force.
  const readAgain = () => {
    void reads.readSettings();
    void reload();
  };

  // A dialog that fails rejects to the picker, which shows why.
  const chooseClaimsFiles = async () => {
    const chosen = await pickClaimsFiles();
    if (chosen !== null) onFilesSelected(chosen);
  };

  // The stored settings for an action that uses them; null, with the refusal
  // shown, when they cannot be read: nothing runs on the defaults.
  const settingsInForce = useCallback(async (): Promise<AppSettings | null> => {
    const stored = await reads.storedSettings();
    if (stored.ok) return stored.value;
    setError(SETTINGS_REFUSED_TEXT);
    return null;
  }, [reads, setError]);

  const startWeeklyRun = async () => {
    await queue.whenStored();
    if (isBusy(phaseRef.current)) return;
    const settings = await settingsInForce();
    if (!settings || isBusy(phaseRef.current)) return;
    const conditions = conditionsForm.getValues();
    const listsUnreadable = unreadable.datasets !== null || unreadable.snapshots !== null;
    const check = runCheckMessage({ filePaths, datasets, snapshots, conditions, listsUnreadable });
    if (check !== null && check !== BAD_PERIOD_TEXT) {
      setError(check);
      return;
    }
    // The conditions are checked here, before any command: the fields to
    // correct are opened and show their messages.
    if (!(await conditionsForm.trigger())) {
      const { errors } = conditionsForm.formState;
      setConditionsOpen(true);
      setError(errors.startDate || errors.endDate ? BAD_PERIOD_TEXT : CONDITIONS_INVALID_TEXT);
      return;
    }
    setPhase('running');
    setError(null);
    setLastOutputPath(null);
    setRevealError(null);
    setClearToken((n) => n + 1);
    try {
      showRun(await runWeeklyCockpit(weeklyRunRequest(conditions, filePaths, datasets, settings)));
    } catch (failure) {
      setError(errorText(failure, RUN_FAILED_TEXT));
      setPhase('idle');
      return;
    }
    // The run is saved and shown; a dataset list that cannot be read after it
    // is said to be unreadable, not the run to have failed.
    setGroup('order_now');
    const datasetList = await readStored(getReceiptDatasets(), DATASETS_UNREADABLE_TEXT);
    setDatasets(valueOr(datasetList, []));
    setUnreadable((known) => ({ ...known, run: null, datasets: failureOf(datasetList) }));
    setPhase('idle');
  };

  // Shown at once, stored behind in turn.
  const enqueue = useCallback(
    (change: DecisionChange, fallback: string) => {
      if (!runRef.current || isBusy(phaseRef.current)) return;
      if (fallback === BULK_FAILED_TEXT) setError(null);
      queue.dispatch({ type: 'enqueue', change, fallback });
    },
    [queue],
  );

  const decide = useCallback(
    (row: WeeklyCockpitRow, status: WeeklyCockpitDecisionStatus) =>
      enqueue({ kind: 'status', drugKeys: [row.order.drugKey], status }, DECISION_FAILED_TEXT),
    [enqueue],
  );

  const choosePackage = useCallback(
    (row: WeeklyCockpitRow, packageKey: string) =>
      enqueue({ kind: 'package', drugKey: row.order.drugKey, packageKey }, DECISION_FAILED_TEXT),
    [enqueue],
  );

  const bulkApprove = () => {
    const drugKeys = run ? bulkApprovalDrugKeys(run.rows) : [];
    if (drugKeys.length > 0) enqueue({ kind: 'status', drugKeys, status: 'approved' }, BULK_FAILED_TEXT);
  };

  // The export folder: the one chosen before, else asked for once; null when
  // the dialog was cancelled.
  const choosingFolder = useRef(false);
  const exportFolder = useCallback(async (): Promise<string | null> => {
    if (folderRef.current) return folderRef.current;
    // One folder dialog at a time; a second export waits for the next click.
    if (choosingFolder.current) return null;
    choosingFolder.current = true;
    let folder: string | null;
    try {
      folder = await pickFolder();
    } catch (failure) {
      setError(errorText(failure, DIALOG_FAILED_TEXT));
      return null;
    } finally {
      choosingFolder.current = false;
    }
    if (folder) {
      folderRef.current = folder;
      setOutputFolder(folder);
    }
    return folder;
  }, []);

  // One export in the exporting phase; also what the dead-stock box exports with.
  const runExport = useCallback(
    async (fallback: string, action: (folder: string) => Promise<void>) => {
      await queue.whenStored();
      if (isBusy(phaseRef.current)) return;
      const folder = await exportFolder();
      if (!folder || isBusy(phaseRef.current)) return;
      setPhase('exporting');
      setError(null);
      try {
        await action(folder);
      } catch (failure) {
        // A folder that failed is asked for again at the next export.
        const { message, forgetFolder } = exportFailure(failure, fallback);
        if (forgetFolder) {
          folderRef.current = '';
          setOutputFolder('');
        }
        setError(message);
      } finally {
        setPhase('idle');
      }
    },
    [exportFolder, setPhase],
  );

  const recordOutput = (runId: string, change: Partial<Pick<WeeklyCockpitRun, 'outputCsvFileName' | 'outputPdfFileName'>>) =>
    queue.dispatch({ type: 'output', runId, change });

  const exportCsv = async () => {
    const shown = run;
    if (!shown) return;
    const settings = await settingsInForce();
    if (!settings) return;
    void runExport(CSV_FAILED_TEXT, async (folder) => {
      // The file is written from the stored run, decisions included.
      const result = await exportWeeklyCockpitCsv({
        runId: shown.id,
        outputDir: folder,
        csvWithBom: settings.csvWithBom,
        decimalPlaces: settings.decimalPlaces,
      });
      setLastOutputPath(result.outputCsvPath);
      recordOutput(shown.id, { outputCsvFileName: fileBaseName(result.outputCsvPath) });
    });
  };

  const exportPdf = async () => {
    await queue.whenStored();
    const shown = runRef.current;
    if (!shown || isBusy(phaseRef.current)) return;
    const list = orderListInput(shown);
    if (list.rows.length === 0) {
      setError(NO_APPROVED_ORDER_TEXT);
      return;
    }
    void runExport(PDF_FAILED_TEXT, async (folder) => {
      // The drawing code and its PDF writer load with the first order list.
      const { renderOrderListPdf } = await import('../../order-list/order-pdf');
      const bytes = await renderOrderListPdf({ ...list, showZeroRows: false });
      // The bytes as they are: the bridge writes them as the list of numbers.
      const result = await saveOrderRecommendationPdf({
        outputDir: folder,
        pdfBytes: bytes,
        weeklyCockpitRunId: shown.id,
      });
      setLastOutputPath(result.outputPdfPath ?? null);
      recordOutput(shown.id, { outputPdfFileName: result.outputPdfFileName });
    });
  };

  const reveal = () => {
    setRevealError(null);
    if (lastOutputPath) revealInFinder(lastOutputPath).catch((failure) => setRevealError(errorText(failure, REVEAL_FAILED_TEXT)));
  };

  const deleteRun = async () => {
    await queue.whenStored();
    const shown = runRef.current;
    if (!shown || isBusy(phaseRef.current)) return;
    if (!(await confirmDeletion(DELETE_QUESTION))) return;
    setPhase('saving');
    setError(null);
    try {
      await deleteWeeklyCockpitRun(shown.id);
      showRun(null);
      setLastOutputPath(null);
      setClearToken((n) => n + 1);
      storeLists(await readLists(reads.readStockSnapshots));
    } catch (failure) {
      setError(errorText(failure, DELETE_FAILED_TEXT));
    } finally {
      setPhase('idle');
    }
  };

  const fullReset = async () => {
    await queue.whenStored();
    if (isBusy(phaseRef.current)) return;
    if (!(await confirmDeletion(RESET_QUESTION))) return;
    setPhase('saving');
    setError(null);
    try {
      await resetInventoryPredictionData(true);
      for (const path of filePaths) onFileRemove(path);
      showRun(null);
      setDatasets([]);
      setSnapshots([]);
      reads.snapshotsDeleted();
      setUnreadable(ALL_READ);
      setLastOutputPath(null);
      setClearToken((n) => n + 1);
    } catch (failure) {
      setError(errorText(failure, RESET_FAILED_TEXT));
    } finally {
      setPhase('idle');
    }
  };

  const busy = isBusy(phase);
  const forecastRows = run?.forecastReviewRows;
  const forecastChecks = useMemo(() => forecastCheckMap(forecastRows ?? []), [forecastRows]);
  const approved = useMemo(() => (run ? approvedCount(run.rows) : 0), [run]);

  return (
    <>
      <ScreenHeader
        badge="次にやること"
        title="週次在庫コックピット"
        description="月初から当日までの累積レセプトを追加すると、重複・訂正を整理し、今日確認する発注薬だけに絞ります。"
        action={
          <Button variant="outline" disabled={busy} onClick={readAgain}>
            <RefreshCw aria-hidden="true" />
            再読み込み
          </Button>
        }
      />

      <CockpitTiles datasets={datasets} snapshots={snapshots} run={run} loading={!loaded} unreadable={unreadable} />

      {run && <WeeklyImportQualityPanel run={run} />}

      {/* The run button sits at the form's top, its conditions below it. */}
      <FailurePlace failure={actionFailure} title={FAILURE_TITLE} at="start">
        <RunForm
          filePaths={filePaths}
          onFilesSelected={onFilesSelected}
          onFileRemove={onFileRemove}
          onChooseFiles={chooseClaimsFiles}
          datasetCount={loaded ? datasets.length : null}
          datasetsUnreadable={unreadable.datasets !== null}
          hasSnapshot={!loaded || unreadable.snapshots !== null || snapshots.length > 0}
          running={phase === 'running'}
          busy={busy || !loaded}
          onRun={() => void startWeeklyRun()}
          onOpenStockImport={() => onRouteChange('settings')}
          conditionsForm={conditionsForm}
          conditionsOpen={conditionsOpen}
          onConditionsOpenChange={setConditionsOpen}
        />
      </FailurePlace>

      {/* Laid over the top of the page, taking no room: a bar put into the
          page would move the rows and buttons below it under the pointer. */}
      <div className="pointer-events-none sticky top-0 z-10 -mt-8 h-0">
        {(busy || pending.length > 0) && (
          <ProgressBar className="absolute inset-x-0 top-2.5" value={phase === 'running' ? 58 : 82} aria-label="処理の進捗" />
        )}
      </div>

      <ErrorBox
        title={FAILURE_TITLE}
        messages={failureMessages([unreadable.run, unreadable.datasets, unreadable.snapshots, actionFailure.screenError])}
        reveal={reveals}
      />

      {run ? (
        <>
          {run.forecastReviewRows.length > 0 && <ForecastCheckList rows={run.forecastReviewRows} />}
          <DecisionGroups
            run={run}
            forecastChecks={forecastChecks}
            group={group}
            onGroupChange={setGroup}
            busy={busy}
            saving={saving}
            refusals={refusals}
            onDecide={decide}
            onChoosePackage={choosePackage}
            onBulkApprove={bulkApprove}
          />
          <FailurePlace failure={actionFailure} title={FAILURE_TITLE}>
            <ExportBox
              approvedCount={approved}
              outputText={lastOutputText(lastOutputPath, run)}
              canReveal={lastOutputPath !== null}
              revealError={revealError}
              busy={busy}
              onExportCsv={() => void exportCsv()}
              onExportPdf={() => void exportPdf()}
              onReveal={reveal}
            />
          </FailurePlace>
          <FailurePlace failure={actionFailure} title={FAILURE_TITLE}>
            <DeadStockPanel
              runId={run.id}
              stockSnapshotId={run.conditions.stockSnapshotId}
              datasets={datasets}
              datasetsUnreadable={unreadable.datasets !== null}
              settingsInForce={settingsInForce}
              busy={busy}
              held={phase === 'running'}
              clearToken={clearToken}
              runExport={runExport}
            />
          </FailurePlace>
        </>
      ) : !loaded ? (
        <p role="status" data-testid="cockpit-loading" className="border border-border bg-muted px-4 py-3 text-sm">
          保存済みの週次結果を読み込んでいます。
        </p>
      ) : unreadable.run !== null ? (
        <Alert role="alert" variant="warning" icon={<CircleAlert />} data-testid="run-unreadable">
          <AlertTitle>保存済みの週次結果を{UNREADABLE_TEXT}</AlertTitle>
          <AlertDescription>「再読み込み」でもう一度読み込んでください。</AlertDescription>
        </Alert>
      ) : (
        <Alert icon={<ClipboardList />} data-testid="first-run">
          <AlertTitle>最初の週次更新を実行してください</AlertTitle>
          <AlertDescription>累積.cyoと保存済みデータを整理し、今日見るべき発注候補を3グループで表示します。</AlertDescription>
        </Alert>
      )}

      <FailurePlace failure={actionFailure} title={FAILURE_TITLE}>
        <ResetBox hasRun={run !== null} busy={busy} onDeleteRun={() => void deleteRun()} onFullReset={() => void fullReset()} />
      </FailurePlace>
    </>
  );
}
