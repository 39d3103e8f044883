// The HOT code master: choose a file, check its preview, store it.
import { createColumnHelper, tableFeatures, useTable } from '@tanstack/react-table';
import { CircleCheck, Package } from 'lucide-react';
import { useMemo, useState } from 'react';
import { WarningTable } from '../../claims/warning-table';
import { importHotCodeMaster, openHotCodeDownloadPage, openHotCodeZipDownload, previewHotCodeMaster } from '../../lib/commands';
import { formatDateTime } from '../../lib/date-time';
import { UNREADABLE_TEXT } from '../../lib/stored-read';
import { errorText } from '../../lib/errors';
import { formatCount } from '../../lib/format';
import { DIALOG_FAILED_TEXT, pickHotMasterFile } from '../../lib/host';
import type { HotCodeMasterPreview, HotCodeMasterSummary } from '../../lib/types';
import { Alert, AlertDescription, AlertTitle } from '../../ui/alert';
import { Button } from '../../ui/button';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '../../ui/card';
import { DataTable } from '../../ui/data-table';
import { hotPreviewCells, type HotPreviewCells } from './pre-import-state';
import { useActionFailure } from '../action-failure';
import { ErrorBox } from '../error-box';
import { Tile } from '../tile';

export type HotStep = 'idle' | 'loading' | 'ready' | 'saving' | 'success' | 'error';

const PREVIEW_FAILED_TEXT = 'HOTコードマスターを読み込めませんでした。';
const IMPORT_FAILED_TEXT = 'HOTコードマスターを保存できませんでした。';
const MEDIS_PAGE_FAILED_TEXT = 'MEDIS HOTコードマスターのページを開けませんでした。表示されているURLをブラウザで開いてください。';
const ZIP_FAILED_TEXT = 'HOTコードマスターZIPを開けませんでした。表示されているURLをブラウザで開いてください。';
export const MEDIS_PAGE_URL = 'https://www2.medis.or.jp/hcode/';
export const MEDIS_ZIP_URL = 'https://www2.medis.or.jp/hcode/moto_data/h20260531_h.zip';

const features = tableFeatures({});
const helper = createColumnHelper<typeof features, HotPreviewCells>();
const code = (value: string) => <span className="font-mono text-xs whitespace-nowrap">{value}</span>;
const columns = helper.columns([
  helper.accessor('name', { header: '販売名' }),
  helper.accessor('individualCode', { header: 'YJ/個別', cell: (info) => code(info.getValue()) }),
  helper.accessor('receiptCodes', { header: 'レセ電', cell: (info) => code(info.getValue()) }),
  helper.accessor('packaging', { header: '包装' }),
  helper.accessor('salesPackageUnitCode', { header: '販売包装単位コード', cell: (info) => code(info.getValue()) }),
]);

function HotPreviewTable({ preview }: { preview: HotCodeMasterPreview }) {
  const data = useMemo(() => preview.sampleEntries.map(hotPreviewCells), [preview]);
  const table = useTable({ features, columns, data });
  return (
    <DataTable table={table} aria-label="HOTコードマスタープレビュー" scrollLabel="HOTコードマスタープレビューの表" />
  );
}

export interface HotMasterCardProps {
  summary: HotCodeMasterSummary | null;
  // Called after a successful import with its summary.
  onImported: (summary: HotCodeMasterSummary) => void;
  // The stored master has not been read yet: no guidance for a missing one.
  loading?: boolean;
  // The stored master could not be read: it may be there, so no guidance
  // for a missing one either.
  unreadable?: boolean;
}

export function HotMasterCard({ summary, onImported, loading = false, unreadable = false }: HotMasterCardProps) {
  const [filePath, setFilePath] = useState('');
  const [preview, setPreview] = useState<HotCodeMasterPreview | null>(null);
  const [step, setStep] = useState<HotStep>('idle');
  const { error, reveals, setError } = useActionFailure();
  const [linkError, setLinkError] = useState<string | null>(null);
  const [imported, setImported] = useState<HotCodeMasterSummary | null>(null);

  const choose = async () => {
    setError(null);
    let chosen: string | null;
    try {
      chosen = await pickHotMasterFile();
    } catch (failure) {
      setStep('error');
      setError(errorText(failure, DIALOG_FAILED_TEXT));
      return;
    }
    if (chosen === null) return;
    setFilePath(chosen);
    setStep('loading');
    setImported(null);
    try {
      setPreview(await previewHotCodeMaster(chosen));
      setStep('ready');
    } catch (failure) {
      setPreview(null);
      setStep('error');
      setError(errorText(failure, PREVIEW_FAILED_TEXT));
    }
  };

  const save = async () => {
    if (filePath === '') return;
    setStep('saving');
    setError(null);
    try {
      const result = await importHotCodeMaster(filePath);
      setImported(result.summary);
      setStep('success');
      onImported(result.summary);
    } catch (failure) {
      setStep('error');
      setError(errorText(failure, IMPORT_FAILED_TEXT));
    }
  };

  const openLink = async (open: () => Promise<unknown>, failureText: string) => {
    setLinkError(null);
    try {
      await open();
    } catch {
      setLinkError(failureText);
    }
  };

  const busy = step === 'loading' || step === 'saving';

  return (
    <Card>
      <CardHeader>
        <CardTitle className="flex items-center gap-2">
          <Package className="size-5 text-primary" aria-hidden="true" />
          HOTコードマスターインポート
        </CardTitle>
        <CardDescription>
          販売包装単位コード付きHOTマスターを、単位換算と将来のGS1コード発行・印刷の基礎データとして保存します。
        </CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-4">
        <Alert>
          <AlertTitle>販売包装単位コード付き版に対応</AlertTitle>
          <AlertDescription className="flex flex-col gap-3">
            <span>ZIP内の `MEDIS*_h.txt` を優先して読み込みます。25列目の販売包装単位コードを保持します。</span>
            {summary === null && imported === null && !loading && unreadable && (
              <span data-testid="hot-unreadable" className="font-bold text-destructive">
                保存済みHOTコードマスターを{UNREADABLE_TEXT}
              </span>
            )}
            {summary === null && imported === null && !loading && !unreadable && (
              <>
                <span data-testid="hot-guidance">
                  未インポートの場合は、「MEDIS HOTコードマスター → (2)販売包装単位コード付版 → ダウンロード → ZIP版」を選択してください。
                </span>
                <code className="block border border-border bg-muted px-3 py-2 font-mono text-xs break-all">{MEDIS_PAGE_URL}</code>
                <code className="block border border-border bg-muted px-3 py-2 font-mono text-xs break-all">{MEDIS_ZIP_URL}</code>
                <div className="flex flex-wrap gap-2">
                  <Button variant="outline" size="sm" onClick={() => void openLink(openHotCodeDownloadPage, MEDIS_PAGE_FAILED_TEXT)}>
                    MEDISページを開く
                  </Button>
                  <Button variant="outline" size="sm" onClick={() => void openLink(openHotCodeZipDownload, ZIP_FAILED_TEXT)}>
                    ZIP版を開く
                  </Button>
                </div>
                {linkError !== null && (
                  <p role="alert" className="text-sm text-destructive">
                    {linkError}
                  </p>
                )}
              </>
            )}
          </AlertDescription>
        </Alert>

        {step === 'success' && imported !== null && (
          <Alert role="status" variant="success" icon={<CircleCheck />} data-testid="hot-import-result">
            <AlertTitle>HOTコードマスターのインポートが完了しました</AlertTitle>
            <AlertDescription>
              {imported.sourceFileBasename} から {formatCount(imported.entryCount)} 行を保存しました。 販売包装単位コードは{' '}
              {formatCount(imported.salesPackageUnitCodeCount)} 件です。
            </AlertDescription>
          </Alert>
        )}

        <ErrorBox title="処理できませんでした" messages={error === null ? [] : [error]} testId="hot-error" reveal={reveals} />

        <div className="flex flex-wrap items-center gap-3">
          <Button disabled={busy} onClick={() => void choose()}>
            HOTファイルを選択
          </Button>
          <span className="text-sm font-bold break-all" data-testid="hot-file-name">
            {preview?.sourceFileBasename ?? '未選択'}
          </span>
        </div>

        {preview !== null && (
          <div className="flex flex-col gap-3" data-testid="hot-preview">
            <div className="grid grid-cols-2 gap-2 lg:grid-cols-4">
              <Tile label="文字コード">{preview.encoding}</Tile>
              <Tile label="読み込み元">{preview.selectedInnerFileName ?? preview.sourceFileBasename}</Tile>
              <Tile label="HOT行数">{formatCount(preview.entryCount)}行</Tile>
              <Tile label="販売包装単位コード">{formatCount(preview.salesPackageUnitCodeCount)}件</Tile>
            </div>
            <div>
              <Button disabled={step === 'saving'} onClick={() => void save()}>
                このHOTマスターを保存
              </Button>
            </div>
          </div>
        )}

        {summary !== null && (
          <div className="grid grid-cols-2 gap-2 border border-border p-3 lg:grid-cols-4" data-testid="hot-stored">
            <Tile label="保存済みファイル">{summary.sourceFileBasename}</Tile>
            <Tile label="インポート日時">{formatDateTime(summary.importedAt)}</Tile>
            <Tile label="HOT行数">{formatCount(summary.entryCount)}行</Tile>
            <Tile label="販売包装単位コード">{formatCount(summary.salesPackageUnitCodeCount)}件</Tile>
          </div>
        )}

        {preview !== null && (
          <div className="flex flex-col gap-2">
            <p className="font-bold">プレビュー</p>
            <HotPreviewTable preview={preview} />
          </div>
        )}

        {preview !== null && preview.warnings.length > 0 && <WarningTable warnings={preview.warnings} />}
      </CardContent>
    </Card>
  );
}
