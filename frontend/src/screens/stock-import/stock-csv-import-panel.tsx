// Turns a current-stock CSV of any layout into a stored stock snapshot: the
// back end reads the file and proposes the columns, the user checks and
// corrects the mapping against a short preview, may save it for files of the
// same layout, and imports. Also lists and deletes the stored snapshots.
import { createColumnHelper, tableFeatures, useTable } from '@tanstack/react-table';
import { CircleCheck, FileSpreadsheet, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useId, useMemo, useRef, useState } from 'react';
import { WarningTable } from '../../claims/warning-table';
import {
  deleteStockSnapshot,
  getStockSnapshots,
  importStockSnapshot,
  listStockColumnMappings,
  previewStockCsv,
  saveStockColumnMapping,
} from '../../lib/commands';
import { formatDateTime } from '../../lib/date-time';
import { errorText } from '../../lib/errors';
import { failureMessages, failureOf, readStored, UNREADABLE_TEXT, valueOr, type StoredRead } from '../../lib/stored-read';
import { formatCount } from '../../lib/format';
import { confirmDeletion, DIALOG_FAILED_TEXT, pickStockCsvFile } from '../../lib/host';
import { formatLocalDate } from '../../lib/local-date';
import type {
  SavedStockColumnMapping,
  StockCsvPreview,
  StockSnapshotImportResult,
  StockSnapshotSummary,
} from '../../lib/types';
import { Alert, AlertDescription, AlertTitle } from '../../ui/alert';
import { Badge } from '../../ui/badge';
import { Button } from '../../ui/button';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '../../ui/card';
import { Input } from '../../ui/input';
import { Label } from '../../ui/label';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../../ui/select';
import { DataTable } from '../../ui/data-table';
import { useActionFailure } from '../action-failure';
import { ErrorBox, FailurePlace } from '../error-box';
import { Tile } from '../tile';
import {
  columnSelectValue,
  DEFAULT_DISPLAY_NAME,
  headerOfSelectValue,
  importRequest,
  mappingSaveRequest,
  missingRequired,
  missingRequiredText,
  NO_COLUMN_VALUE,
  previewTable,
  snapshotDeleteQuestion,
  STOCK_TARGET_FIELDS,
  type EditedMapping,
  type StockFieldKey,
} from './stock-fields';

export type StockPanelStatus = 'idle' | 'loading' | 'ready' | 'saving' | 'success' | 'error';

export interface StockCsvImportPanelProps {
  embedded?: boolean;
  // Reads the snapshot list (the host's reader, which others may follow).
  readSnapshots?: () => Promise<StockSnapshotSummary[]>;
  // Each read of the snapshot list, answered or failed.
  onSnapshotsRead?: (read: StoredRead<StockSnapshotSummary[]>) => void;
  // A change reads the saved lists again.
  readToken?: number;
}

const PREVIEW_FAILED_TEXT = '現在庫CSVを読み込めませんでした。';
const SAVE_MAPPING_FAILED_TEXT = 'カラム対応を保存できませんでした。';
const IMPORT_FAILED_TEXT = '現在庫データを保存できませんでした。';
const FAILURE_TITLE = '処理できませんでした';
const DELETE_FAILED_TEXT = '現在庫データを削除できませんでした。';
const MAPPINGS_UNREADABLE_TEXT = '保存済みカラム対応を読み込めませんでした。';
const SNAPSHOTS_UNREADABLE_TEXT = '現在庫データ一覧を読み込めませんでした。';
const NO_SAVED_MAPPING_VALUE = 'none';

// The first rows of the file under its first headers; cells are cut at 220 pixels.
const previewFeatures = tableFeatures({});
const previewColumnHelper = createColumnHelper<typeof previewFeatures, string[]>();

function StockPreviewTable({ preview }: { preview: StockCsvPreview }) {
  const { headers, rows } = useMemo(() => previewTable(preview), [preview]);
  const columns = useMemo(
    () =>
      previewColumnHelper.columns(
        headers.map((header, index) =>
          previewColumnHelper.accessor((row) => row[index], {
            id: `c${index}`,
            header: () => header,
            cell: (info) => (
              <span className="block max-w-[220px] truncate" title={String(info.getValue())}>
                {String(info.getValue())}
              </span>
            ),
          }),
        ),
      ),
    [headers],
  );
  const table = useTable({ features: previewFeatures, columns, data: rows });
  return (
    <DataTable table={table} aria-label="現在庫CSVプレビュー" scrollLabel="現在庫CSVプレビューの表" />
  );
}

function FieldRow({
  field,
  headers,
  header,
  onChange,
}: {
  field: (typeof STOCK_TARGET_FIELDS)[number];
  headers: readonly string[];
  header: string | null | undefined;
  onChange: (header: string | null) => void;
}) {
  const id = useId();
  return (
    <div className="flex flex-col gap-2 border border-border p-3" data-testid={`field-${field.key}`}>
      <div className="flex flex-col gap-0.5">
        <Label htmlFor={id}>
          {field.label}
          {field.required && <span className="text-destructive"> 必須</span>}
        </Label>
        <p className="text-xs text-muted-foreground">{field.description}</p>
      </div>
      <Select value={columnSelectValue(headers, header)} onValueChange={(value) => onChange(headerOfSelectValue(headers, value))}>
        <SelectTrigger id={id}>
          <SelectValue placeholder="カラムを選択" />
        </SelectTrigger>
        <SelectContent>
          <SelectItem value={NO_COLUMN_VALUE}>使わない</SelectItem>
          {headers.map((text, index) => (
            <SelectItem key={`h${index}`} value={`h${index}`}>
              {text}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
    </div>
  );
}

export function StockCsvImportPanel({
  embedded = false,
  readSnapshots = getStockSnapshots,
  onSnapshotsRead,
  readToken = 0,
}: StockCsvImportPanelProps) {
  const [filePath, setFilePath] = useState('');
  const [preview, setPreview] = useState<StockCsvPreview | null>(null);
  const [mapping, setMapping] = useState<EditedMapping>({});
  const [displayName, setDisplayName] = useState(DEFAULT_DISPLAY_NAME);
  const [selectedMappingId, setSelectedMappingId] = useState<string | null>(null);
  // The stock's date is the day the panel opened, on the user's own calendar.
  const [stockAsOfDate] = useState(() => formatLocalDate());
  const [mappings, setMappings] = useState<SavedStockColumnMapping[]>([]);
  const [snapshots, setSnapshots] = useState<StockSnapshotSummary[]>([]);
  const [snapshotsLoaded, setSnapshotsLoaded] = useState(false);
  // Why the saved mappings or the snapshot list could not be read, if so.
  const [mappingsFailure, setMappingsFailure] = useState<string | null>(null);
  const [snapshotsFailure, setSnapshotsFailure] = useState<string | null>(null);
  const [importResult, setImportResult] = useState<StockSnapshotImportResult | null>(null);
  const [status, setStatus] = useState<StockPanelStatus>('idle');
  const actionFailure = useActionFailure();
  const { reveals, setError } = actionFailure;
  const savedMappingId = useId();
  const displayNameId = useId();

  // The host's latest callbacks, so that the lists load once when the panel is created.
  const snapshotsRead = useRef(onSnapshotsRead);
  snapshotsRead.current = onSnapshotsRead;
  const snapshotsReader = useRef(readSnapshots);
  snapshotsReader.current = readSnapshots;

  // Never fails: a list that cannot be read says so where it is shown.
  const reloadLists = useCallback(async () => {
    const [savedMappings, savedSnapshots] = await Promise.all([
      readStored(listStockColumnMappings(), MAPPINGS_UNREADABLE_TEXT),
      readStored(snapshotsReader.current(), SNAPSHOTS_UNREADABLE_TEXT),
    ]);
    setMappings(valueOr(savedMappings, []));
    setMappingsFailure(failureOf(savedMappings));
    setSnapshots(valueOr(savedSnapshots, []));
    setSnapshotsFailure(failureOf(savedSnapshots));
    setSnapshotsLoaded(true);
    snapshotsRead.current?.(savedSnapshots);
  }, []);

  useEffect(() => {
    void reloadLists();
  }, [reloadLists, readToken]);

  const chooseFile = async () => {
    setError(null);
    let chosen: string | null;
    try {
      chosen = await pickStockCsvFile();
    } catch (failure) {
      setStatus('error');
      setError(errorText(failure, DIALOG_FAILED_TEXT));
      return;
    }
    if (chosen === null) return;
    setFilePath(chosen);
    setStatus('loading');
    setImportResult(null);
    try {
      const answer = await previewStockCsv(chosen);
      setPreview(answer);
      setMapping({ ...answer.inference.mapping });
      setSelectedMappingId(null);
      setStatus('ready');
    } catch (failure) {
      setPreview(null);
      setStatus('error');
      setError(errorText(failure, PREVIEW_FAILED_TEXT));
    }
  };

  const useSavedMapping = (value: string) => {
    if (value === NO_SAVED_MAPPING_VALUE) return;
    const saved = mappings.find((entry) => entry.mappingId === value);
    if (!saved) return;
    setMapping({ ...saved.columnMapping });
    setDisplayName(saved.displayName);
    setSelectedMappingId(saved.mappingId);
  };

  const changeField = (key: StockFieldKey, header: string | null) => {
    setMapping((current) => ({ ...current, [key]: header }));
    setSelectedMappingId(null);
  };

  const saveMapping = async () => {
    if (preview === null) return;
    setStatus('saving');
    setError(null);
    try {
      const saved = await saveStockColumnMapping(mappingSaveRequest(displayName, preview, mapping));
      setSelectedMappingId(saved.mappingId);
      await reloadLists();
      setStatus('ready');
    } catch (failure) {
      setStatus('error');
      setError(errorText(failure, SAVE_MAPPING_FAILED_TEXT));
    }
  };

  const importSnapshot = async () => {
    if (preview === null || filePath === '' || missingRequired(mapping).length > 0) return;
    setStatus('saving');
    setError(null);
    try {
      const answer = await importStockSnapshot(importRequest(filePath, stockAsOfDate, selectedMappingId, mapping));
      setImportResult(answer);
      await reloadLists();
      setStatus('success');
    } catch (failure) {
      setStatus('error');
      setError(errorText(failure, IMPORT_FAILED_TEXT));
    }
  };

  const removeSnapshot = async (snapshot: StockSnapshotSummary) => {
    setError(null);
    if (!(await confirmDeletion(snapshotDeleteQuestion(snapshot)))) return;
    const id = snapshot.stockSnapshotId;
    try {
      await deleteStockSnapshot(id);
    } catch (failure) {
      setError(errorText(failure, DELETE_FAILED_TEXT));
      return;
    }
    await reloadLists();
  };

  const missing = missingRequired(mapping);
  const blocked = missing.length > 0 || status === 'saving';
  // The inference's warnings carry the notice of a saved mapping put in place
  // of the proposal, and the proposals to check.
  const warnings = [
    ...(preview?.warnings ?? []),
    ...(preview?.inference.warnings ?? []),
    ...(importResult?.snapshot.warnings ?? []),
  ];

  return (
    <div className="flex flex-col gap-6" data-testid="stock-panel">
      {!embedded && (
        <header className="flex flex-col gap-3">
          <div>
            <Badge variant="secondary">現在庫CSVインポート</Badge>
          </div>
          <h1 className="text-2xl font-bold">現在庫CSVを発注リスト用の準備データとして保存</h1>
          <p className="text-sm text-muted-foreground">
            CSVのカラムを確認し、構造化した在庫データだけをアプリ内へ保存します。元CSVの本文や入力ファイルのフルパスは保存しません。
          </p>
        </header>
      )}

      {/* Embedded, the host screen shows the snapshot list's failure under its header. */}
      <ErrorBox
        title={FAILURE_TITLE}
        messages={failureMessages([mappingsFailure, embedded ? null : snapshotsFailure, actionFailure.screenError])}
        testId="stock-error"
        reveal={reveals}
      />

      <Card>
        <CardHeader>
          <CardTitle className="flex items-center gap-2">
            <FileSpreadsheet className="size-5 text-primary" aria-hidden="true" />
            1. 現在庫CSVを選択
          </CardTitle>
          <CardDescription>
            CP932 / Shift_JIS / UTF-8 / UTF-8 BOM と、カンマ・タブ・セミコロン区切りを自動判定します。
          </CardDescription>
        </CardHeader>
        <CardContent className="flex flex-col gap-4">
          <div className="flex flex-wrap items-center gap-3">
            <Button
              aria-label="現在庫CSVファイルを選択"
              disabled={status === 'loading' || status === 'saving'}
              onClick={() => void chooseFile()}
            >
              ファイルを選択
            </Button>
            <span className="text-sm font-bold break-all" data-testid="stock-file-name">
              {preview?.fileName ?? '未選択'}
            </span>
          </div>
          {preview !== null && (
            <div className="grid grid-cols-2 gap-2 lg:grid-cols-4" data-testid="stock-preview-tiles">
              <Tile label="文字コード">{preview.encoding}</Tile>
              <Tile label="区切り">{preview.delimiterLabel}</Tile>
              <Tile label="データ行">{formatCount(preview.rowCount)}行</Tile>
              <Tile label="プレビュー">{formatCount(preview.sampleRowCount)}行</Tile>
            </div>
          )}
        </CardContent>
      </Card>

      {preview !== null && (
        <FailurePlace failure={actionFailure} title={FAILURE_TITLE} testId="stock-error">
          <Card>
            <CardHeader>
              <CardTitle>2. カラム推定結果を確認</CardTitle>
              <CardDescription>必須カラムは医薬品名、現在庫数、在庫単位です。違う場合は手動で変更してください。</CardDescription>
            </CardHeader>
            <CardContent className="flex flex-col gap-4">
              {mappings.length > 0 && (
                <div className="flex flex-col gap-2">
                  <Label htmlFor={savedMappingId}>保存済みカラム対応を使う</Label>
                  <Select value={selectedMappingId ?? NO_SAVED_MAPPING_VALUE} onValueChange={useSavedMapping}>
                    <SelectTrigger id={savedMappingId}>
                      <SelectValue placeholder="保存済みカラム対応" />
                    </SelectTrigger>
                    <SelectContent>
                      <SelectItem value={NO_SAVED_MAPPING_VALUE}>選択しない</SelectItem>
                      {mappings.map((entry) => (
                        <SelectItem key={entry.mappingId} value={entry.mappingId}>
                          {entry.displayName}
                        </SelectItem>
                      ))}
                    </SelectContent>
                  </Select>
                </div>
              )}
              <div className="grid gap-3 md:grid-cols-2 xl:grid-cols-3">
                {STOCK_TARGET_FIELDS.map((field) => (
                  <FieldRow
                    key={field.key}
                    field={field}
                    headers={preview.headers}
                    header={mapping[field.key]}
                    onChange={(header) => changeField(field.key, header)}
                  />
                ))}
              </div>
              {missing.length > 0 && (
                <p className="font-bold text-destructive" data-testid="missing-required">
                  {missingRequiredText(missing)}
                </p>
              )}
              <div className="flex flex-wrap items-end gap-3">
                <div className="flex min-w-64 flex-1 flex-col gap-2">
                  <Label htmlFor={displayNameId}>カラム対応名</Label>
                  <Input id={displayNameId} value={displayName} onChange={(event) => setDisplayName(event.target.value)} />
                </div>
                <Button variant="outline" disabled={blocked} onClick={() => void saveMapping()}>
                  対応を保存
                </Button>
                <Button disabled={blocked} onClick={() => void importSnapshot()}>
                  インポート
                </Button>
              </div>
            </CardContent>
          </Card>
        </FailurePlace>
      )}

      {preview !== null && (
        <Card>
          <CardHeader>
            <CardTitle>3. プレビュー</CardTitle>
            <CardDescription>先頭行だけを確認表示します。CSV本文全体は画面に展開しません。</CardDescription>
          </CardHeader>
          <CardContent>
            <StockPreviewTable preview={preview} />
          </CardContent>
        </Card>
      )}

      {importResult !== null && (
        <Alert role="status" variant="success" icon={<CircleCheck />} data-testid="stock-import-result">
          <AlertTitle>現在庫データを保存しました</AlertTitle>
          <AlertDescription>
            {importResult.summary.sourceFileBasename} から {formatCount(importResult.summary.validRowCount)} 行を保存しました。
          </AlertDescription>
        </Alert>
      )}

      {warnings.length > 0 && <WarningTable warnings={warnings} />}

      <Card>
        <CardHeader>
          <CardTitle>保存済み現在庫データ</CardTitle>
          <CardDescription>発注推奨計算で使う在庫スナップショットです。不要なものは削除できます。</CardDescription>
        </CardHeader>
        <CardContent>
          {!snapshotsLoaded ? (
            <p role="status" className="text-sm text-muted-foreground">
              保存済み現在庫データを読み込んでいます。
            </p>
          ) : snapshotsFailure !== null ? (
            <p data-testid="snapshots-unreadable" className="text-sm font-bold text-destructive">
              保存済み現在庫データを{UNREADABLE_TEXT}
            </p>
          ) : snapshots.length === 0 ? (
            <p className="text-sm text-muted-foreground">保存済み現在庫データはありません。</p>
          ) : (
            <ul aria-label="保存済み現在庫データ" className="flex flex-col gap-3">
              {snapshots.map((snapshot) => (
                <li key={snapshot.stockSnapshotId} data-testid="stock-snapshot" className="border border-border p-3">
                  <FailurePlace failure={actionFailure} title={FAILURE_TITLE} testId="stock-error">
                    <div className="flex items-center gap-3">
                      <div className="grid flex-1 grid-cols-2 gap-2 lg:grid-cols-4">
                        <Tile label="インポート日時">{formatDateTime(snapshot.importedAt)}</Tile>
                        <Tile label="在庫基準日">{snapshot.stockAsOfDate || '-'}</Tile>
                        <Tile label="ファイル">{snapshot.sourceFileBasename}</Tile>
                        <Tile label="有効行">{formatCount(snapshot.validRowCount)}</Tile>
                      </div>
                      <Button
                        variant="ghost"
                        size="icon"
                        aria-label="現在庫データを削除"
                        onClick={() => void removeSnapshot(snapshot)}
                      >
                        <Trash2 />
                      </Button>
                    </div>
                  </FailurePlace>
                </li>
              ))}
            </ul>
          )}
        </CardContent>
      </Card>
    </div>
  );
}
