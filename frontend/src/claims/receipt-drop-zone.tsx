// The drop area for claims files. Files reach it three ways: dragged onto the
// window (the host hands over their paths), dropped on the box itself, or
// chosen in the open dialog behind its button.
import { FileUp } from 'lucide-react';
import { useEffect, useRef, useState, type ChangeEvent, type DragEvent } from 'react';
import { errorText } from '../lib/errors';
import { DIALOG_FAILED_TEXT, onDragDrop, openDialog, type DragDropEvent } from '../lib/host';
import { Button } from '../ui/button';
import { cn } from '../ui/cn';
import { CLAIMS_FILE_DIALOG, cyoPathsOnly, dialogAnswerPaths, nativeFilePaths, notAddedText } from './dropped-paths';

export interface ReceiptDropZoneProps {
  onFilesSelected: (paths: string[]) => void;
}

export function ReceiptDropZone({ onFilesSelected }: ReceiptDropZoneProps) {
  const [dragging, setDragging] = useState(false);
  const [dialogError, setDialogError] = useState<string | null>(null);
  // Files that were dropped or chosen but are not claims files, named.
  const [notAdded, setNotAdded] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);
  // The window's subscription lives as long as the zone; it always reaches
  // the host's latest callback.
  const host = useRef(onFilesSelected);
  host.current = onFilesSelected;
  // Only claims files go on; the others are named in the zone.
  const handOver = useRef((paths: string[]) => {
    setDialogError(null);
    setNotAdded(notAddedText(paths));
    const claims = cyoPathsOnly(paths);
    if (claims.length > 0) host.current(claims);
  });

  useEffect(() => {
    let shown = true;
    let release: (() => void) | undefined;
    const listener = (event: DragDropEvent) => {
      if (event.type === 'enter' || event.type === 'over') {
        setDragging(true);
        return;
      }
      setDragging(false);
      if (event.type !== 'drop') return;
      const paths = event.paths ?? [];
      if (paths.length > 0) handOver.current(paths);
    };
    // The subscription may complete late or fail; a late one is released at
    // once, a failed one leaves the zone to its own drag events.
    Promise.resolve()
      .then(() => onDragDrop(listener))
      .then(
        (unsubscribe) => {
          if (shown) release = unsubscribe;
          else unsubscribe();
        },
        () => undefined,
      );
    return () => {
      shown = false;
      release?.();
    };
  }, []);

  const onDragOver = (event: DragEvent<HTMLDivElement>) => {
    event.preventDefault();
    setDragging(true);
  };

  const onDragLeave = () => setDragging(false);

  const onDrop = (event: DragEvent<HTMLDivElement>) => {
    event.preventDefault();
    setDragging(false);
    const paths = nativeFilePaths(event.dataTransfer?.files);
    if (paths.length > 0) handOver.current(paths);
    else input.current?.click();
  };

  const onInputChange = (event: ChangeEvent<HTMLInputElement>) => {
    const paths = nativeFilePaths(event.target.files);
    // Cleared so that choosing the same file again is noticed.
    event.target.value = '';
    if (paths.length > 0) handOver.current(paths);
  };

  const chooseFiles = async () => {
    setDialogError(null);
    setNotAdded(null);
    try {
      const paths = dialogAnswerPaths(await openDialog(CLAIMS_FILE_DIALOG));
      if (paths.length > 0) handOver.current(paths);
    } catch (failure) {
      setDialogError(errorText(failure, DIALOG_FAILED_TEXT));
    }
  };

  return (
    <div
      data-testid="receipt-drop-zone"
      data-dragging={dragging || undefined}
      onDragOver={onDragOver}
      onDragEnter={onDragOver}
      onDragLeave={onDragLeave}
      onDrop={onDrop}
      className={cn(
        'flex min-h-[220px] flex-col items-center justify-center gap-3 border-2 border-dashed px-6 py-8 text-center transition-colors',
        dragging ? 'border-primary bg-secondary' : 'border-border bg-muted',
      )}
    >
      <span className="flex size-14 items-center justify-center border border-primary bg-background text-primary" aria-hidden="true">
        <FileUp className="size-7" />
      </span>
      <p className="text-base font-bold">.cyoファイルを選択</p>
      <p className="max-w-xl text-sm text-muted-foreground">
        複数ファイル選択とドラッグ&ドロップに対応しています。レセプト本文は画面に表示しません。
      </p>
      <Button size="lg" onClick={chooseFiles}>
        ファイルを選択
      </Button>
      {notAdded && (
        <p role="alert" data-testid="files-not-added" className="max-w-xl text-sm font-bold text-warning">
          {notAdded}
        </p>
      )}
      {dialogError && (
        <p role="alert" className="text-sm text-destructive">
          {dialogError}
        </p>
      )}
      <input ref={input} type="file" accept=".cyo" multiple hidden tabIndex={-1} onChange={onInputChange} />
    </div>
  );
}
