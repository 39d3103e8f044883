// The approved lines as a CSV file or as the A4 order list with bar codes,
// and the way to the file just written.
import { FileDown, FolderOpen, Printer } from 'lucide-react';
import { formatCount } from '../../lib/format';
import { Button } from '../../ui/button';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '../../ui/card';

export interface ExportBoxProps {
  approvedCount: number;
  // The written file's name, or the run's last recorded one with its prefix.
  outputText: string | null;
  canReveal: boolean;
  // Why the file's folder could not be opened, shown under the buttons.
  revealError?: string | null;
  busy: boolean;
  onExportCsv: () => void;
  onExportPdf: () => void;
  onReveal: () => void;
}

export function ExportBox({ approvedCount, outputText, canReveal, revealError = null, busy, onExportCsv, onExportPdf, onReveal }: ExportBoxProps) {
  const disabled = busy || approvedCount === 0;
  return (
    <Card data-testid="export-box">
      <CardHeader>
        <CardTitle>承認済み {formatCount(approvedCount)}件を出力</CardTitle>
        <CardDescription>PDFには包装数とGS1データバーを表示します。自動発注は行いません。</CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-4">
        {outputText && (
          <p data-testid="last-output" className="border border-border bg-muted px-4 py-2 text-sm break-all">
            {outputText}
          </p>
        )}
        <div className="flex flex-wrap gap-3">
          <Button variant="outline" disabled={disabled} onClick={onExportCsv}>
            <FileDown aria-hidden="true" />
            CSV
          </Button>
          <Button disabled={disabled} onClick={onExportPdf}>
            <Printer aria-hidden="true" />
            発注PDF・バーコード
          </Button>
          {canReveal && (
            <Button variant="outline" onClick={onReveal}>
              <FolderOpen aria-hidden="true" />
              フォルダを開く
            </Button>
          )}
        </div>
        {revealError !== null && (
          <p role="alert" data-testid="reveal-error" className="text-sm font-bold text-destructive">
            {revealError}
          </p>
        )}
      </CardContent>
    </Card>
  );
}
