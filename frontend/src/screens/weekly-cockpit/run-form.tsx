// The run form: the month's cumulative claims files on the left, the run
// button on the right, the ordering conditions folded away below.
import { LoaderCircle, Play } from 'lucide-react';
import { useId } from 'react';
import type { UseFormReturn } from 'react-hook-form';
import { ReceiptFilePicker, type ReceiptFilePickerProps } from '../../claims/receipt-file-picker';
import type { ClaimsFileListProps } from '../../shell/screen-props';
import { Button } from '../../ui/button';
import { Card, CardContent } from '../../ui/card';
import { Input } from '../../ui/input';
import { Label } from '../../ui/label';
import { savedDataUseText } from './cockpit-texts';
import { Disclosure } from './disclosure';
import { MAX_WINDOW_DAYS } from './run-conditions-schema';
import type { RunConditions } from './run-request';

export interface RunFormProps extends ClaimsFileListProps {
  onChooseFiles: ReceiptFilePickerProps['onChooseFiles'];
  // Null until the saved datasets have been read.
  datasetCount: number | null;
  // The saved datasets could not be read.
  datasetsUnreadable: boolean;
  hasSnapshot: boolean;
  running: boolean;
  busy: boolean;
  onRun: () => void;
  onOpenStockImport: () => void;
  // The five conditions, checked by their rules; a field that breaks one
  // shows its message beside it.
  conditionsForm: UseFormReturn<RunConditions>;
  // The conditions' section is opened when a run finds a field to correct.
  conditionsOpen: boolean;
  onConditionsOpenChange: (open: boolean) => void;
}

const FIELDS: readonly { key: keyof RunConditions; label: string; type: 'date' | 'number'; min?: number; max?: number; step?: number }[] = [
  { key: 'startDate', label: '開始日', type: 'date' },
  { key: 'endDate', label: '終了日', type: 'date' },
  { key: 'earlyWindowDays', label: '前倒し日数', type: 'number', min: 0, max: MAX_WINDOW_DAYS },
  { key: 'lateWindowDays', label: '遅れ日数', type: 'number', min: 0, max: MAX_WINDOW_DAYS },
  { key: 'highCostThreshold', label: '高額確認基準', type: 'number', min: 0, step: 1000 },
];

export function RunForm({
  filePaths,
  onFilesSelected,
  onFileRemove,
  onChooseFiles,
  datasetCount,
  datasetsUnreadable,
  hasSnapshot,
  running,
  busy,
  onRun,
  onOpenStockImport,
  conditionsForm,
  conditionsOpen,
  onConditionsOpenChange,
}: RunFormProps) {
  const id = useId();
  const { register, formState } = conditionsForm;
  return (
    <Card>
      <CardContent className="flex flex-col gap-6 pt-6">
        <div className="grid gap-6 lg:grid-cols-[minmax(0,1fr)_minmax(0,18rem)]">
          <ReceiptFilePicker
            label="月初から当日までの累積.cyo"
            description="同じファイルを再度選んでも二重計上しません。訂正版は新しい内容を優先します。"
            filePaths={filePaths}
            onFilesSelected={onFilesSelected}
            onFileRemove={onFileRemove}
            onChooseFiles={onChooseFiles}
          />
          <div className="flex flex-col gap-3 border border-border bg-muted p-4 lg:self-start">
            <p className="font-bold" data-testid="saved-data-use">
              {savedDataUseText(datasetCount, datasetsUnreadable)}
            </p>
            <p className="text-sm text-muted-foreground">最新の現在庫CSVと組み合わせ、明日から7日間を初期対象にします。</p>
            <Button size="lg" className="w-full" disabled={busy} onClick={onRun}>
              {running ? <LoaderCircle className="animate-spin" aria-hidden="true" /> : <Play aria-hidden="true" />}
              {running ? '重複確認・予測中' : '週次更新を実行'}
            </Button>
            {!hasSnapshot && (
              <Button variant="outline" className="w-full" onClick={onOpenStockImport}>
                現在庫CSVを事前インポート
              </Button>
            )}
          </div>
        </div>
        <Disclosure
          summary="詳細条件"
          open={conditionsOpen}
          onOpenChange={onConditionsOpenChange}
          contentClassName="grid gap-4 sm:grid-cols-2 xl:grid-cols-5"
        >
          {FIELDS.map((field) => {
            const message = formState.errors[field.key]?.message;
            const fieldId = `${id}-${field.key}`;
            return (
              <div key={field.key} className="flex min-w-0 flex-col gap-2">
                <Label htmlFor={fieldId}>{field.label}</Label>
                <Input
                  id={fieldId}
                  type={field.type}
                  min={field.min}
                  max={field.max}
                  step={field.step}
                  aria-invalid={message ? true : undefined}
                  aria-describedby={message ? `${fieldId}-error` : undefined}
                  className={message ? 'border-destructive' : undefined}
                  {...register(field.key)}
                />
                {message && (
                  <p id={`${fieldId}-error`} data-testid={`condition-error-${field.key}`} className="text-sm text-destructive">
                    {message}
                  </p>
                )}
              </div>
            );
          })}
        </Disclosure>
      </CardContent>
    </Card>
  );
}
