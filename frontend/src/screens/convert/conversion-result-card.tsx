// The outcome of an export: the counts, where to upload the CSV by hand, and
// the CSV in the file manager.
import { CircleCheck, ExternalLink, FolderOpen } from 'lucide-react';
import { formatCount } from '../../lib/format';
import type { ConversionResult } from '../../lib/types';
import { Button } from '../../ui/button';
import { Card, CardContent, CardHeader, CardTitle } from '../../ui/card';
import { Tile } from '../tile';

export interface ConversionResultCardProps {
  result: ConversionResult;
  uploadPageUrl: string;
  uploadPageError: string | null;
  onOpenUploadPage: () => void;
  onReveal: () => void;
  // Why the CSV's folder could not be opened.
  revealError?: string | null;
}

export function ConversionResultCard({
  result,
  uploadPageUrl,
  uploadPageError,
  onOpenUploadPage,
  onReveal,
  revealError = null,
}: ConversionResultCardProps) {
  const hasCsv = Boolean(result.outputCsvPath);
  return (
    <Card className="border-success" data-testid="conversion-result">
      <CardHeader>
        <CardTitle className="flex items-center gap-2 text-success">
          <CircleCheck className="size-5" aria-hidden="true" />
          採用薬リスト作成が完了しました
        </CardTitle>
      </CardHeader>
      <CardContent className="flex flex-col gap-4">
        <div className="grid grid-cols-2 gap-2 lg:grid-cols-4">
          <Tile label="出力薬剤数">{formatCount(result.exportedDrugCount)}</Tile>
          <Tile label="警告">{formatCount(result.warningCount)}</Tile>
          <Tile label="処理ファイル">{formatCount(result.summary.processedFileCount)}</Tile>
          <Tile label="判定期間">{result.summary.judgementPeriod || '期間不明'}</Tile>
        </div>
        <div className="flex flex-col gap-3 border border-border p-4">
          <p className="font-bold">次の操作</p>
          <p className="text-sm">
            Orrinから自動送信はしません。出力CSVを確認してから、Tavrel画面でCSVを選択して取り込みます。
          </p>
          <p className="font-mono text-sm break-all">{uploadPageUrl}</p>
          {hasCsv && (
            <div>
              <Button onClick={onOpenUploadPage}>
                <ExternalLink aria-hidden="true" />
                Tavrelで採用薬CSVを取り込む
              </Button>
            </div>
          )}
          {uploadPageError !== null && (
            <p role="alert" className="text-sm font-bold text-destructive">
              {uploadPageError}
            </p>
          )}
        </div>
        {hasCsv && (
          <div>
            <Button variant="secondary" onClick={onReveal}>
              <FolderOpen aria-hidden="true" />
              出力CSVのフォルダを開く
            </Button>
            {revealError !== null && (
              <p role="alert" data-testid="reveal-error" className="mt-2 text-sm font-bold text-destructive">
                {revealError}
              </p>
            )}
          </div>
        )}
      </CardContent>
    </Card>
  );
}
