// The adopted-drug list: checks the shared claims files, merges chosen saved
// datasets, and has the back end write the anonymised CSV for the marketplace,
// which the user then uploads by hand.
import { CircleAlert, CircleCheck, ShieldCheck } from 'lucide-react';
import { useCallback, useEffect, useId, useRef, useState } from 'react';
import { ReceiptFilePicker } from '../../claims/receipt-file-picker';
import { WarningTable } from '../../claims/warning-table';
import {
  anonymizeAndExportMarketCsv,
  deleteReceiptDataset,
  getReceiptDatasets,
  openAdoptedMedicineUploadPage,
  openDrugMasterDownloadPage,
  REVEAL_FAILED_TEXT,
  revealInFinder,
  updateSettings,
  validateReceiptFiles,
} from '../../lib/commands';
import { errorText } from '../../lib/errors';
import { failureMessages, failureOf, readStored, UNREADABLE_TEXT, valueOr } from '../../lib/stored-read';
import { fileBaseName } from '../../lib/format';
import { confirmDeletion, DIALOG_FAILED_TEXT, pickClaimsFiles, pickDrugMasterFile, pickFolder } from '../../lib/host';
import type { ConversionResult, ReceiptDatasetSummary, SourceKind, ValidationResponse } from '../../lib/types';
import type { ConvertScreenProps } from '../../shell/screen-props';
import { SETTINGS_REFUSED_TEXT } from '../../shell/shared-reads';
import { Alert, AlertDescription, AlertTitle } from '../../ui/alert';
import { Badge } from '../../ui/badge';
import { Button } from '../../ui/button';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '../../ui/card';
import { Label } from '../../ui/label';
import { ProgressBar } from '../../ui/progress-bar';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../../ui/select';
import { Separator } from '../../ui/separator';
import { Switch } from '../../ui/switch';
import {
  adoptedUploadPageUrl,
  canExport,
  combinedWarnings,
  datasetDeleteQuestion,
  exportArgs,
  statusOfResult,
  statusOfValidation,
  toggleDataset,
  totalLineText,
  uploadPageErrorText,
  validationStateText,
  type ScreenStatus,
} from './adopted-list';
import { ConversionResultCard } from './conversion-result-card';
import { SavedDatasetList } from './saved-dataset-list';
import { useActionFailure } from '../action-failure';
import { ErrorBox } from '../error-box';
import { exportFailure } from '../export-folder';
import { Tile } from '../tile';

const VALIDATION_FAILED_TEXT = 'ファイル検証に失敗しました。';
const EXPORT_FAILED_TEXT = '採用薬リスト作成に失敗しました。';
const NO_FOLDER_TEXT = '出力先フォルダを選択してください。';
const DELETE_FAILED_TEXT = '保存済み加工データを削除できませんでした。';
const DOWNLOAD_PAGE_FAILED_TEXT = '公式ダウンロードページを開けませんでした。ブラウザでURLを開いてください。';
const UPLOAD_PAGE_FAILED_TEXT = 'Tavrelの採用薬CSV取り込み画面を開けませんでした。';
const DRUG_MASTER_SAVE_FAILED_TEXT = '医薬品マスターの設定を保存できませんでした。';
const DATASETS_UNREADABLE_TEXT = '保存済み加工データを読み込めませんでした。';
const DRUG_MASTER_UNREADABLE_TEXT =
  '保存済みの設定を読み込めないため、医薬品マスターが設定されているか分かりません。設定を読み込めるまで採用薬CSVは書き出しません。「設定を再読み込み」で読み込み直すか、事前インポートの「設定を保存」で設定を保存してください。';


const SOURCE_KINDS: readonly { value: SourceKind; label: string }[] = [
  { value: 'auto', label: '自動判定' },
  { value: 'kokuho', label: '国保' },
  { value: 'shaho', label: '社保' },
];

const SAFETY_BADGES = ['ローカル処理のみ', 'データ送信なし', '元ファイル上書きなし', '手動アップロード'];

function SwitchRow({
  label,
  description,
  checked,
  onCheckedChange,
}: {
  label: string;
  description: string;
  checked: boolean;
  onCheckedChange: (checked: boolean) => void;
}) {
  const id = useId();
  return (
    <div className="flex items-center justify-between gap-4 border border-border p-4">
      <div className="flex flex-col gap-1">
        <Label htmlFor={id}>{label}</Label>
        <p id={`${id}-description`} className="text-sm text-muted-foreground">
          {description}
        </p>
      </div>
      <Switch id={id} aria-describedby={`${id}-description`} checked={checked} onCheckedChange={onCheckedChange} />
    </div>
  );
}

export function ConvertScreen({ settings, settingsFailure, reads, filePaths, onFilesSelected, onFileRemove }: ConvertScreenProps) {
  const [sourceKind, setSourceKind] = useState<SourceKind>('auto');
  const [outputDir, setOutputDir] = useState('');
  // The two options follow the stored settings (read again after a failed
  // read) until the pharmacist turns them; null: not turned.
  const [quantityStatsChoice, setIncludeQuantityStats] = useState<boolean | null>(null);
  const [csvWithBomChoice, setCsvWithBom] = useState<boolean | null>(null);
  const includeQuantityStats = quantityStatsChoice ?? settings.includeQuantityStatsByDefault;
  const csvWithBom = csvWithBomChoice ?? settings.csvWithBom;
  const [status, setStatus] = useState<ScreenStatus>('idle');
  const [validation, setValidation] = useState<ValidationResponse | null>(null);
  const [result, setResult] = useState<ConversionResult | null>(null);
  const [datasets, setDatasets] = useState<ReceiptDatasetSummary[]>([]);
  const [datasetsLoaded, setDatasetsLoaded] = useState(false);
  const [datasetsFailure, setDatasetsFailure] = useState<string | null>(null);
  const [revealError, setRevealError] = useState<string | null>(null);
  const [selectedDatasetIds, setSelectedDatasetIds] = useState<string[]>([]);
  const actionFailure = useActionFailure();
  const { reveals, setError } = actionFailure;
  const [uploadPageError, setUploadPageError] = useState<string | null>(null);
  const sourceKindId = useId();
  // The check answered last is the one shown: an earlier check's late answer is dropped.
  const checkRun = useRef(0);
  const converting = useRef(false);

  // Never fails: a list that cannot be read says so.
  const loadDatasets = useCallback(async () => {
    const read = await readStored(getReceiptDatasets(), DATASETS_UNREADABLE_TEXT);
    setDatasets(valueOr(read, []));
    setDatasetsFailure(failureOf(read));
    setDatasetsLoaded(true);
  }, []);

  useEffect(() => {
    void loadDatasets();
  }, [loadDatasets]);

  useEffect(() => {
    const run = ++checkRun.current;
    if (filePaths.length === 0) {
      setValidation(null);
      if (!converting.current) setStatus('idle');
      return;
    }
    setStatus('validating');
    setError(null);
    setResult(null);
    validateReceiptFiles([...filePaths], sourceKind).then(
      (answer) => {
        if (run !== checkRun.current) return;
        setValidation(answer);
        setStatus(statusOfValidation(answer));
      },
      (failure) => {
        if (run !== checkRun.current) return;
        setStatus('error');
        setError(errorText(failure, VALIDATION_FAILED_TEXT));
      },
    );
  }, [filePaths, sourceKind]);

  const chooseClaimsFiles = async () => {
    const chosen = await pickClaimsFiles();
    if (chosen !== null) onFilesSelected(chosen);
  };

  const chooseOutputDir = async (): Promise<string | null> => {
    let folder: string | null;
    try {
      folder = await pickFolder();
    } catch (failure) {
      setError(errorText(failure, DIALOG_FAILED_TEXT));
      return null;
    }
    if (folder) setOutputDir(folder);
    return folder;
  };

  // The settings stay as they were on a failure, which is shown: an export
  // without the master would go on without drug names. The path is saved into
  // the stored settings only: when they cannot be read, nothing is saved.
  const chooseDrugMaster = async () => {
    setError(null);
    let path: string | null;
    try {
      path = await pickDrugMasterFile();
    } catch (failure) {
      setError(errorText(failure, DIALOG_FAILED_TEXT));
      return;
    }
    if (!path) return;
    const stored = await reads.storedSettings();
    if (!stored.ok) {
      setError(stored.message);
      return;
    }
    try {
      reads.settingsSaved(await updateSettings({ ...stored.value, drugMasterPath: path }));
    } catch (failure) {
      setError(errorText(failure, DRUG_MASTER_SAVE_FAILED_TEXT));
    }
  };

  const exportCsv = async () => {
    if (!canExport(filePaths, selectedDatasetIds, status)) return;
    setError(null);
    // Without its settings the export would go on without the drug master.
    const stored = await reads.storedSettings();
    if (!stored.ok) {
      setError(SETTINGS_REFUSED_TEXT);
      return;
    }
    const folder = outputDir || (await chooseOutputDir());
    if (!folder) {
      setError((shown) => shown ?? NO_FOLDER_TEXT);
      return;
    }
    converting.current = true;
    setStatus('converting');
    setError(null);
    setUploadPageError(null);
    try {
      const answer = await anonymizeAndExportMarketCsv(
        exportArgs(
          filePaths,
          sourceKind,
          folder,
          quantityStatsChoice ?? stored.value.includeQuantityStatsByDefault,
          csvWithBomChoice ?? stored.value.csvWithBom,
          stored.value,
          selectedDatasetIds,
        ),
      );
      setResult(answer);
      setStatus(statusOfResult(answer));
      void loadDatasets();
    } catch (failure) {
      setStatus('error');
      // A folder that failed is asked for again at the next export.
      const { message, forgetFolder } = exportFailure(failure, EXPORT_FAILED_TEXT);
      if (forgetFolder) setOutputDir('');
      setError(message);
    } finally {
      converting.current = false;
    }
  };

  const deleteDataset = async (id: string) => {
    setError(null);
    if (!(await confirmDeletion(datasetDeleteQuestion(datasets.find((d) => d.id === id))))) return;
    try {
      await deleteReceiptDataset(id);
      setSelectedDatasetIds((selected) => selected.filter((entry) => entry !== id));
      await loadDatasets();
    } catch (failure) {
      setError(errorText(failure, DELETE_FAILED_TEXT));
    }
  };

  const openDownloadPage = async () => {
    setError(null);
    try {
      await openDrugMasterDownloadPage();
    } catch {
      setError(DOWNLOAD_PAGE_FAILED_TEXT);
    }
  };

  const openUploadPage = async () => {
    setUploadPageError(null);
    const stored = await reads.storedSettings();
    if (!stored.ok) {
      setUploadPageError(SETTINGS_REFUSED_TEXT);
      return;
    }
    try {
      await openAdoptedMedicineUploadPage(stored.value.adoptedMedicineUploadUrl ?? null);
    } catch (failure) {
      setUploadPageError(uploadPageErrorText(errorText(failure, UPLOAD_PAGE_FAILED_TEXT)));
    }
  };

  const reveal = () => {
    setRevealError(null);
    if (result?.outputCsvPath) {
      revealInFinder(result.outputCsvPath).catch((failure) => setRevealError(errorText(failure, REVEAL_FAILED_TEXT)));
    }
  };

  const busy = status === 'validating' || status === 'converting';
  const drugMasterName = fileBaseName(settings.drugMasterPath);

  return (
    <>
      <header className="flex flex-col gap-4">
        <div className="flex items-start justify-between gap-6">
          <div className="flex flex-col gap-3">
            <div>
              <Badge variant="default">TavrelOrrin</Badge>
            </div>
            <h1 className="text-2xl font-bold">レセプトデータを端末内で安全に匿名化し、採用薬CSVを作成します</h1>
            <p className="text-sm text-muted-foreground">
              Tavrelカルドナへ手動アップロードするための採用薬・在庫参考データだけを抽出します。
              患者情報、保険証情報、医療機関情報、レセプト本文は出力しません。
            </p>
          </div>
          <div className="hidden w-72 shrink-0 border border-border bg-muted p-4 min-[1200px]:block">
            <p className="flex items-center gap-2 font-bold">
              <ShieldCheck className="size-5 text-primary" aria-hidden="true" />
              セキュリティ方針
            </p>
            <p className="mt-1 text-sm">アップロード機能、テレメトリ、外部解析は実装していません。</p>
          </div>
        </div>
        <ul aria-label="安全方針" className="flex flex-wrap gap-2">
          {SAFETY_BADGES.map((text) => (
            <li key={text}>
              <Badge variant="success">
                <CircleCheck className="size-4" aria-hidden="true" />
                {text}
              </Badge>
            </li>
          ))}
        </ul>
      </header>

      <Card>
        <CardHeader>
          <CardTitle>1. ファイル検証</CardTitle>
          <CardDescription>.cyo以外は拒否し、文字コードとレコード種別を安全に確認します。</CardDescription>
        </CardHeader>
        <CardContent className="flex flex-col gap-6">
          <ReceiptFilePicker
            filePaths={filePaths}
            onFilesSelected={onFilesSelected}
            onFileRemove={onFileRemove}
            onChooseFiles={chooseClaimsFiles}
          />
          <div className="grid gap-4 md:grid-cols-3">
            <div className="flex flex-col gap-2">
              <Label htmlFor={sourceKindId}>レセプト種別</Label>
              <Select value={sourceKind} onValueChange={(value) => setSourceKind(value as SourceKind)}>
                <SelectTrigger id={sourceKindId}>
                  <SelectValue placeholder="種別を選択" />
                </SelectTrigger>
                <SelectContent>
                  {SOURCE_KINDS.map(({ value, label }) => (
                    <SelectItem key={value} value={value}>
                      {label}
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
            </div>
            <Tile label="検証状態" className="justify-center">
              <span data-testid="validation-state">{validationStateText(status, validation)}</span>
            </Tile>
            <Tile label="総レコード数" className="justify-center">
              <span data-testid="total-lines">{totalLineText(validation)}</span>
            </Tile>
          </div>
        </CardContent>
      </Card>

      <SavedDatasetList
        datasets={datasets}
        loading={!datasetsLoaded}
        unreadable={datasetsFailure !== null}
        onReload={() => void loadDatasets()}
        selectedIds={selectedDatasetIds}
        onToggle={(id) => setSelectedDatasetIds((selected) => toggleDataset(selected, id))}
        onDelete={deleteDataset}
        failure={actionFailure}
      />

      <Card>
        <CardHeader>
          <CardTitle>2. 出力設定</CardTitle>
          <CardDescription>出力先と医薬品マスターを指定します。既存ファイルは自動上書きしません。</CardDescription>
        </CardHeader>
        <CardContent className="flex flex-col gap-5">
          <div className="flex flex-col gap-2">
            <span className="text-sm font-bold" id="output-dir-label">
              出力先フォルダ
            </span>
            <div className="flex items-stretch gap-3">
              <div
                aria-labelledby="output-dir-label"
                data-testid="output-dir"
                className={
                  outputDir
                    ? 'flex min-h-11 min-w-0 flex-1 items-center border border-border bg-muted px-4 text-sm break-all'
                    : 'flex min-h-11 min-w-0 flex-1 items-center border border-warning bg-warning-fill px-4 text-sm font-bold text-[#6b4300]'
                }
              >
                {outputDir || '未選択'}
              </div>
              <Button variant="secondary" aria-label="出力先フォルダを選択" onClick={() => void chooseOutputDir()}>
                選択
              </Button>
            </div>
            {!outputDir && (
              <p className="text-sm text-warning">
                未選択です。このまま「採用薬CSVを書き出す」を押すと、出力先フォルダを選択できます。既存ファイルは上書きしません。
              </p>
            )}
          </div>
          <div className="flex flex-col gap-2">
            <span className="text-sm font-bold" id="drug-master-label">
              医薬品マスター
            </span>
            <div className="flex items-stretch gap-3">
              <div
                aria-labelledby="drug-master-label"
                data-testid="drug-master"
                className="flex min-h-11 min-w-0 flex-1 items-center border border-border bg-muted px-4 text-sm break-all"
              >
                {settingsFailure !== null ? UNREADABLE_TEXT : drugMasterName || '未設定'}
              </div>
              <Button variant="secondary" aria-label="医薬品マスターを選択" onClick={() => void chooseDrugMaster()}>
                選択
              </Button>
            </div>
          </div>
          <Separator />
          <div className="grid gap-3 lg:grid-cols-2">
            <SwitchRow
              label="内部保存用の数量統計"
              description="採用薬CSVには出力せず、保存済み加工データの内部集計に使います。"
              checked={includeQuantityStats}
              onCheckedChange={setIncludeQuantityStats}
            />
            <SwitchRow
              label="UTF-8 BOM付きCSV"
              description="Excelで開きやすい形式で出力します。"
              checked={csvWithBom}
              onCheckedChange={setCsvWithBom}
            />
          </div>
          {settingsFailure !== null ? (
            <Alert variant="warning" icon={<CircleAlert />} data-testid="drug-master-unreadable">
              <AlertTitle>医薬品マスターの設定を読み込めませんでした</AlertTitle>
              <AlertDescription>{DRUG_MASTER_UNREADABLE_TEXT}</AlertDescription>
            </Alert>
          ) : !settings.drugMasterPath && (
            <Alert variant="warning" icon={<CircleAlert />}>
              <AlertTitle>医薬品マスターが未設定です</AlertTitle>
              <AlertDescription className="flex flex-col items-start gap-3">
                <span>
                  採用薬リスト作成は可能ですが、医薬品名とYJ/個別医薬品コードは空欄になります。医薬品マスターがない場合は、
                  厚労省「診療報酬情報提供サービス」から「医薬品マスター」をダウンロードしてください。
                </span>
                <Button variant="outline" size="sm" onClick={() => void openDownloadPage()}>
                  公式ダウンロードページを開く
                </Button>
              </AlertDescription>
            </Alert>
          )}
          <div className="flex flex-wrap items-center justify-between gap-4 border border-border bg-muted p-4">
            <div className="flex flex-col gap-1">
              <p className="font-bold">採用薬リスト作成開始</p>
              <p className="text-sm text-muted-foreground">不明な形式がある場合は安全のため警告として記録します。</p>
            </div>
            <Button
              size="lg"
              disabled={!canExport(filePaths, selectedDatasetIds, status)}
              onClick={() => void exportCsv()}
            >
              採用薬CSVを書き出す
            </Button>
          </div>
          {busy && (
            <div className="flex flex-col gap-2" role="status">
              <ProgressBar value={status === 'validating' ? 35 : 70} aria-label="進捗" />
              <p className="text-sm">{status === 'validating' ? '検証中です。' : '採用薬リストを作成中です。'}</p>
            </div>
          )}
        </CardContent>
      </Card>

      <ErrorBox title="処理できませんでした" messages={failureMessages([datasetsFailure, actionFailure.screenError])} reveal={reveals} />

      {result !== null && (
        <ConversionResultCard
          result={result}
          uploadPageUrl={adoptedUploadPageUrl(settings)}
          uploadPageError={uploadPageError}
          onOpenUploadPage={() => void openUploadPage()}
          onReveal={reveal}
          revealError={revealError}
        />
      )}

      <Card>
        <CardHeader>
          <CardTitle>警告一覧</CardTitle>
          <CardDescription>患者情報やレセプト本文は表示しません。</CardDescription>
        </CardHeader>
        <CardContent>
          <WarningTable warnings={combinedWarnings(validation, result)} />
        </CardContent>
      </Card>
    </>
  );
}
