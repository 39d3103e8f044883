// The shared claims-file list with its ways of adding files and a remove
// button per file. Only base names are shown; a full path never appears.
import { FileText, X } from 'lucide-react';
import { useId, useState } from 'react';
import { errorText } from '../lib/errors';
import { DIALOG_FAILED_TEXT } from '../lib/host';
import { fileBaseName, formatCount } from '../lib/format';
import { Button } from '../ui/button';
import { Label } from '../ui/label';
import { ReceiptDropZone } from './receipt-drop-zone';

export interface ReceiptFilePickerProps {
  label?: string;
  description?: string;
  filePaths: readonly string[];
  onFilesSelected: (paths: string[]) => void;
  onFileRemove: (path: string) => void;
  // The host's own dialog; a failure it rejects with is shown beside the button.
  onChooseFiles: () => Promise<unknown> | void;
}

export function ReceiptFilePicker({
  label = '.cyoファイル',
  description = '在庫予測と採用薬リスト作成で同じ選択リストを使います。追加選択しても選択済みファイルは消えません。',
  filePaths,
  onFilesSelected,
  onFileRemove,
  onChooseFiles,
}: ReceiptFilePickerProps) {
  const id = useId();
  const [chooseError, setChooseError] = useState<string | null>(null);
  const count = filePaths.length;
  const choose = async () => {
    setChooseError(null);
    try {
      await onChooseFiles();
    } catch (failure) {
      setChooseError(errorText(failure, DIALOG_FAILED_TEXT));
    }
  };
  return (
    <div role="group" aria-labelledby={`${id}-label`} aria-describedby={`${id}-description`} className="flex flex-col gap-4">
      <div className="flex flex-col gap-1">
        <Label id={`${id}-label`}>{label}</Label>
        <p id={`${id}-description`} className="text-sm text-muted-foreground">
          {description}
        </p>
      </div>
      <div className="flex flex-wrap items-center gap-3">
        <Button variant="secondary" onClick={() => void choose()}>
          ファイルを選択
        </Button>
        <div data-testid="receipt-file-count" aria-live="polite" className="flex min-h-11 items-center border border-border bg-muted px-4 text-sm">
          {count > 0 ? `${formatCount(count)}件選択中` : '未選択'}
        </div>
      </div>
      {chooseError && (
        <p role="alert" data-testid="choose-files-error" className="text-sm text-destructive">
          {chooseError}
        </p>
      )}
      {/* The zone hands over claims files only and names the others itself. */}
      <ReceiptDropZone onFilesSelected={onFilesSelected} />
      {count > 0 && (
        <div className="border border-border">
          <p className="border-b border-border bg-muted px-4 py-2 text-sm font-bold">
            選択中のファイル {formatCount(count)}件
          </p>
          <ul aria-label="選択中のファイル" className="max-h-64 overflow-y-auto">
            {filePaths.map((path) => {
              const name = fileBaseName(path);
              return (
                <li key={path} className="flex items-center gap-3 border-b border-border py-1 pr-1 pl-4 text-sm last:border-b-0">
                  <FileText className="size-4 shrink-0 text-muted-foreground" aria-hidden="true" />
                  <span className="min-w-0 flex-1 truncate">{name}</span>
                  <Button variant="ghost" size="icon" aria-label={`${name}を削除`} onClick={() => onFileRemove(path)}>
                    <X />
                  </Button>
                </li>
              );
            })}
          </ul>
        </div>
      )}
    </div>
  );
}
