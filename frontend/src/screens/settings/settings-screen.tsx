// The pre-import and settings screen: prepares what the weekly order list
// needs (the drug master, the HOT code master, a current-stock CSV), reading
// that readiness through the shell (whose badge follows it), and holds the
// user's options and the update.
import { zodResolver } from '@hookform/resolvers/zod';
import { Save } from 'lucide-react';
import { useCallback, useEffect, useId, useState } from 'react';
import { Controller, useForm } from 'react-hook-form';
import { openDrugMasterDownloadPage, updateSettings } from '../../lib/commands';
import { fileBaseName } from '../../lib/format';
import { confirmDeletion, DIALOG_FAILED_TEXT, pickDrugMasterFile } from '../../lib/host';
import { errorText } from '../../lib/errors';
import { failureMessages, failureOf, readStored, UNREADABLE_TEXT, type StoredRead } from '../../lib/stored-read';
import type { HotCodeMasterSummary, StockSnapshotSummary } from '../../lib/types';
import type { SettingsScreenProps } from '../../shell/screen-props';
import { Alert, AlertDescription, AlertTitle } from '../../ui/alert';
import { useActionFailure } from '../action-failure';
import { ErrorBox, FailurePlace } from '../error-box';
import { Badge } from '../../ui/badge';
import { Button } from '../../ui/button';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '../../ui/card';
import { Input } from '../../ui/input';
import { Label } from '../../ui/label';
import { Switch } from '../../ui/switch';
import { StockCsvImportPanel } from '../stock-import/stock-csv-import-panel';
import { HotMasterCard } from './hot-master-card';
import { ImportTodoCard } from './import-todo-card';
import { importTodoItems } from './pre-import-state';
import {
  DEFAULT_ADOPTED_UPLOAD_PLACEHOLDER,
  DEFAULT_DEAD_STOCK_UPLOAD_PLACEHOLDER,
  formValuesOf,
  settingsSchema,
  settingsToSave,
  SWITCH_SETTINGS,
  type SettingsFormValues,
} from './settings-form';
import { UpdateCard } from './update-card';

const DOWNLOAD_PAGE_FAILED_TEXT = '公式ダウンロードページを開けませんでした。ブラウザでURLを開いてください。';
const SAVE_FAILED_TEXT = '設定を保存できませんでした。';
const FAILURE_TITLE = '処理できませんでした';
const HOT_UNREADABLE_TEXT = '保存済みHOTコードマスターを読み込めませんでした。';
const SNAPSHOTS_UNREADABLE_TEXT = '現在庫データ一覧を読み込めませんでした。';
export const UNSAVED_LEAVE_QUESTION =
  '保存していない設定の変更があります。このまま移動すると変更は失われます。移動しますか？';
// Asked before the form is saved over settings that could not be read.
export const REPLACE_UNREAD_SETTINGS_QUESTION =
  '保存済みの設定を読み込めなかったため、この画面の設定は既定値から始まっています。保存すると、保存済みの設定はすべてこの画面の設定で置き換えられます。保存しますか？';

export function SettingsScreen({
  settings,
  settingsFailure,
  reads,
  startupUpdateNotice,
  onUpdateAvailableChange,
  onLeaveGuardChange,
}: SettingsScreenProps) {
  const [hotSummary, setHotSummary] = useState<HotCodeMasterSummary | null>(null);
  const [snapshots, setSnapshots] = useState<StockSnapshotSummary[]>([]);
  // Why the last read of the master or of the snapshot list failed, if it did.
  const [hotFailure, setHotFailure] = useState<string | null>(null);
  const [stockFailure, setStockFailure] = useState<string | null>(null);
  const [downloadPageError, setDownloadPageError] = useState<string | null>(null);
  // The first reads of the stored master and the snapshots have answered.
  const [loaded, setLoaded] = useState(false);
  // Raised to have the stock panel read its lists again.
  const [stockReadToken, setStockReadToken] = useState(0);
  // A failed save or drug-master choice, shown under the header.
  const actionFailure = useActionFailure();
  const { reveals, setError } = actionFailure;
  const formId = useId();
  const fieldId = useId();

  const form = useForm<SettingsFormValues>({
    resolver: zodResolver(settingsSchema),
    defaultValues: formValuesOf(settings),
  });
  const { control, register, reset, setValue, handleSubmit, watch, formState } = form;

  useEffect(() => {
    reset(formValuesOf(settings));
  }, [settings, reset]);

  // What is known to be stored (a master just imported) stays known when a
  // read fails; the failure is shown.
  const storeHotRead = useCallback((read: StoredRead<HotCodeMasterSummary | null>) => {
    if (read.ok) setHotSummary(read.value);
    setHotFailure(failureOf(read));
  }, []);

  const onSnapshotsRead = useCallback((read: StoredRead<StockSnapshotSummary[]>) => {
    if (read.ok) setSnapshots(read.value);
    setStockFailure(failureOf(read));
  }, []);

  // Fresh readiness from the master and the snapshot list, read through the
  // shell so that its badge follows.
  const reloadReadiness = useCallback(async () => {
    const [summary, list] = await Promise.all([
      readStored(reads.readHotMasterSummary(), HOT_UNREADABLE_TEXT),
      readStored(reads.readStockSnapshots(), SNAPSHOTS_UNREADABLE_TEXT),
    ]);
    storeHotRead(summary);
    onSnapshotsRead(list);
    setLoaded(true);
  }, [reads, storeHotRead, onSnapshotsRead]);

  const onHotImported = useCallback(
    (summary: HotCodeMasterSummary) => {
      setHotSummary(summary);
      void reloadReadiness();
    },
    [reloadReadiness],
  );

  useEffect(() => {
    void reloadReadiness();
  }, [reloadReadiness]);

  // The settings are read again too: a settings file put right since is then in force.
  const readAgain = () => {
    void reads.readSettings();
    setStockReadToken((n) => n + 1);
    void reloadReadiness();
  };

  const chooseDrugMaster = async () => {
    setError(null);
    let chosen: string | null;
    try {
      chosen = await pickDrugMasterFile();
    } catch (failure) {
      setError(errorText(failure, DIALOG_FAILED_TEXT));
      return;
    }
    if (!chosen) return;
    setValue('drugMasterPath', chosen, { shouldDirty: true });
    setValue('drugMasterImportedAt', new Date().toISOString(), { shouldDirty: true });
  };

  const openDownloadPage = async () => {
    setDownloadPageError(null);
    try {
      await openDrugMasterDownloadPage();
    } catch {
      setDownloadPageError(DOWNLOAD_PAGE_FAILED_TEXT);
    }
  };

  // A failed save is shown; the changes stay and can be saved again. Over
  // settings that could not be read, the form holds the defaults beside the
  // changes: saving it replaces every stored setting, and is asked first.
  const save = handleSubmit(async (values) => {
    setError(null);
    if (settingsFailure !== null && !(await confirmDeletion(REPLACE_UNREAD_SETTINGS_QUESTION))) return;
    try {
      const saved = await updateSettings(settingsToSave(values));
      reads.settingsSaved(saved);
      reset(formValuesOf(saved));
    } catch (failure) {
      setError(errorText(failure, SAVE_FAILED_TEXT));
    }
  });

  // Leaving with unsaved changes asks first; a question that cannot be asked
  // keeps the user here with the changes.
  const dirty = formState.isDirty;
  useEffect(() => {
    onLeaveGuardChange(dirty ? () => confirmDeletion(UNSAVED_LEAVE_QUESTION) : null);
    return () => onLeaveGuardChange(null);
  }, [dirty, onLeaveGuardChange]);

  const drugMasterPath = watch('drugMasterPath');
  // The Todo shows what is saved, not what the form holds.
  const todoItems = importTodoItems(settings.drugMasterPath, settings.drugMasterImportedAt, hotSummary, snapshots, {
    hot: hotFailure !== null,
    stock: stockFailure !== null,
    settings: settingsFailure !== null,
  });

  return (
    <>
      <header className="flex flex-wrap items-start justify-between gap-6">
        <div className="flex flex-col gap-3">
          <div>
            <Badge>事前インポート</Badge>
          </div>
          <h1 className="text-2xl font-bold">発注リスト作成前に必要なマスターと現在庫を準備します</h1>
          <p className="text-sm text-muted-foreground">
            医薬品マスター、HOTコードマスター、現在庫CSVの準備状況を確認できます。事前インポートは端末内でのみ処理します。
          </p>
        </div>
        <Button type="submit" form={formId} size="lg" disabled={!formState.isDirty || formState.isSubmitting}>
          <Save aria-hidden="true" />
          設定を保存
        </Button>
      </header>

      <ErrorBox title={FAILURE_TITLE} messages={failureMessages([hotFailure, stockFailure, actionFailure.screenError])} reveal={reveals} />

      <ImportTodoCard items={todoItems} loading={!loaded} onReload={readAgain} />

      <FailurePlace failure={actionFailure} title={FAILURE_TITLE}>
        <Card>
          <CardHeader>
            <CardTitle>医薬品マスターインポート</CardTitle>
            <CardDescription>薬剤コードから薬剤名と単位を解決するために使います。</CardDescription>
          </CardHeader>
          <CardContent className="flex flex-col gap-4">
            <div className="flex flex-col gap-2">
              <Label htmlFor={`${fieldId}-master`}>選択中のマスター</Label>
              <div className="flex items-stretch gap-3">
                <Input
                  id={`${fieldId}-master`}
                  readOnly
                  value={fileBaseName(drugMasterPath) || (settingsFailure !== null ? UNREADABLE_TEXT : '未設定')}
                  className="bg-muted"
                />
                <Button variant="secondary" className="min-h-12" onClick={() => void chooseDrugMaster()}>
                  ZIP/CSVを選択
                </Button>
              </div>
            </div>
            <Alert>
              <AlertTitle>対応形式</AlertTitle>
              <AlertDescription className="flex flex-col items-start gap-3">
                <span>
                  医薬品マスターがない場合は、厚労省「診療報酬情報提供サービス」のファイルダウンロードページから
                  「医薬品マスター」をダウンロードしてください。
                </span>
                <Button variant="outline" size="sm" onClick={() => void openDownloadPage()}>
                  公式ダウンロードページを開く
                </Button>
                {downloadPageError !== null && (
                  <p role="alert" className="text-sm text-destructive">
                    {downloadPageError}
                  </p>
                )}
                <span>
                  診療報酬情報提供サービスの医薬品マスターZIP、またはZIP内CSVに対応します。CSVの3列目を医薬品コード、5列目を漢字名称、8列目を単位コードとして読み込みます。
                </span>
              </AlertDescription>
            </Alert>
          </CardContent>
        </Card>
      </FailurePlace>

      <HotMasterCard summary={hotSummary} onImported={onHotImported} loading={!loaded} unreadable={hotFailure !== null} />

      <section aria-labelledby={`${fieldId}-stock`} className="flex flex-col gap-6">
        <div className="flex flex-col gap-3">
          <div>
            <Badge variant="secondary">現在庫CSVインポート</Badge>
          </div>
          <h2 id={`${fieldId}-stock`} className="text-xl font-bold">
            現在庫CSVを発注リスト用の準備データとして保存
          </h2>
          <p className="text-sm text-muted-foreground">
            CSVのカラムを確認し、構造化した在庫データだけをアプリ内へ保存します。元CSVの本文や入力ファイルのフルパスは保存しません。
          </p>
        </div>
        <StockCsvImportPanel
          embedded
          readSnapshots={reads.readStockSnapshots}
          onSnapshotsRead={onSnapshotsRead}
          readToken={stockReadToken}
        />
      </section>

      <FailurePlace failure={actionFailure} title={FAILURE_TITLE}>
        <Card>
          <CardHeader>
            <CardTitle>詳細設定</CardTitle>
            <CardDescription>安全側の既定値を変更できます。</CardDescription>
          </CardHeader>
          <CardContent>
            {/* relative: the switches' hidden form inputs are placed absolutely and must
                stay inside the scrolling main area, or the whole window scrolls. */}
            <form
              id={formId}
              onSubmit={(event) => void save(event)}
              className="relative grid gap-4 lg:grid-cols-2"
              noValidate
            >
              {SWITCH_SETTINGS.map(({ key, label, description }) => (
                <div key={key} className="flex items-center justify-between gap-4 border border-border p-4">
                  <div className="flex flex-col gap-1">
                    <Label htmlFor={`${fieldId}-${key}`}>{label}</Label>
                    <p id={`${fieldId}-${key}-description`} className="text-sm text-muted-foreground">
                      {description}
                    </p>
                  </div>
                  <Controller
                    control={control}
                    name={key}
                    render={({ field }) => (
                      <Switch
                        id={`${fieldId}-${key}`}
                        aria-describedby={`${fieldId}-${key}-description`}
                        checked={field.value}
                        onCheckedChange={field.onChange}
                        onBlur={field.onBlur}
                        ref={field.ref}
                      />
                    )}
                  />
                </div>
              ))}
              <div className="flex flex-col gap-2">
                <Label htmlFor={`${fieldId}-decimals`}>小数点桁数</Label>
                <Input
                  id={`${fieldId}-decimals`}
                  type="number"
                  min={0}
                  max={4}
                  step={1}
                  {...register('decimalPlaces', { valueAsNumber: true })}
                />
              </div>
              <div className="flex flex-col gap-2 lg:col-span-2">
                <Label htmlFor={`${fieldId}-adopted`}>採用薬CSV取り込み先URL</Label>
                <Input
                  id={`${fieldId}-adopted`}
                  type="text"
                  inputMode="url"
                  placeholder={DEFAULT_ADOPTED_UPLOAD_PLACEHOLDER}
                  aria-describedby={`${fieldId}-adopted-hint`}
                  {...register('adoptedMedicineUploadUrl')}
                />
                <p id={`${fieldId}-adopted-hint`} className="text-sm text-muted-foreground">
                  空欄なら本番のTavrel採用薬リスト画面を開きます。開発時のみ localhost または staging の採用薬リストURLへ変更してください。
                </p>
              </div>
              <div className="flex flex-col gap-2 lg:col-span-2">
                <Label htmlFor={`${fieldId}-dead-stock`}>デッドストック候補CSV取り込み先URL</Label>
                <Input
                  id={`${fieldId}-dead-stock`}
                  type="text"
                  inputMode="url"
                  placeholder={DEFAULT_DEAD_STOCK_UPLOAD_PLACEHOLDER}
                  aria-describedby={`${fieldId}-dead-stock-hint`}
                  {...register('deadStockCandidateUploadUrl')}
                />
                <p id={`${fieldId}-dead-stock-hint`} className="text-sm text-muted-foreground">
                  空欄なら本番のTavrelカルドナ登録のOrrin候補CSV取り込み欄を開きます。Orrinから自動送信はせず、画面を開くだけです。
                </p>
              </div>
            </form>
          </CardContent>
        </Card>
      </FailurePlace>

      <UpdateCard startupUpdateNotice={startupUpdateNotice} onUpdateAvailableChange={onUpdateAvailableChange} />
    </>
  );
}
