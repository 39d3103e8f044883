// The online update: check the public feed, then download, install and restart.
import { Download, LoaderCircle, RefreshCw } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { checkForAppUpdate, installAppUpdate, updateErrorText, type AppUpdate, type DownloadProgress } from '../../lib/updater';
import { Alert, AlertDescription, AlertTitle } from '../../ui/alert';
import { Button } from '../../ui/button';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '../../ui/card';
import { downloadProgressText, updateAlertTitle, type UpdateStep } from './pre-import-state';

export interface UpdateCardProps {
  startupUpdateNotice: string | null;
  onUpdateAvailableChange: (version: string | null) => void;
}

export function UpdateCard({ startupUpdateNotice, onUpdateAvailableChange }: UpdateCardProps) {
  const [step, setStep] = useState<UpdateStep>('idle');
  const [message, setMessage] = useState<string | null>(startupUpdateNotice);
  const [update, setUpdate] = useState<AppUpdate | null>(null);
  const [progress, setProgress] = useState<DownloadProgress | null>(null);
  const started = useRef(false);

  const check = async () => {
    setStep('checking');
    setMessage(null);
    setProgress(null);
    setUpdate(null);
    onUpdateAvailableChange(null);
    try {
      const found = await checkForAppUpdate();
      if (found === null) {
        setStep('notAvailable');
        setMessage('利用可能な更新はありません。現在のバージョンが最新です。');
        return;
      }
      setUpdate(found);
      onUpdateAvailableChange(found.version);
      setStep('available');
      setMessage(`新しいバージョン ${found.version} が利用できます。`);
    } catch (failure) {
      setStep('error');
      setMessage(updateErrorText(failure));
    }
  };

  const install = async () => {
    if (update === null) return;
    setStep('downloading');
    setMessage('更新をダウンロードしてインストールしています。完了後にアプリを再起動します。');
    setProgress({ downloadedBytes: 0, totalBytes: null });
    try {
      await installAppUpdate(update, setProgress);
    } catch (failure) {
      setStep('error');
      setMessage(updateErrorText(failure));
    }
  };

  // Opened from the start-up notice: check again at once, so that the found
  // update can be installed from here.
  useEffect(() => {
    if (startupUpdateNotice === null || started.current) return;
    started.current = true;
    void check();
  }, []);

  const checking = step === 'checking';
  const downloading = step === 'downloading';
  const notes = update?.body ?? '';

  return (
    <Card>
      <CardHeader>
        <CardTitle>オンラインアップデート</CardTitle>
        <CardDescription>
          公開アップデートfeedで新しいバージョンを確認します。送信されるのはアプリの更新確認だけで、レセプトデータや医薬品マスターは送信しません。
        </CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-4">
        <div className="flex flex-wrap gap-3">
          <Button variant="secondary" disabled={checking || downloading} onClick={() => void check()}>
            <RefreshCw className={checking ? 'animate-spin' : undefined} aria-hidden="true" />
            更新を確認
          </Button>
          <Button disabled={update === null || checking || downloading} onClick={() => void install()}>
            {downloading ? (
              <LoaderCircle className="animate-spin" aria-hidden="true" />
            ) : (
              <Download aria-hidden="true" />
            )}
            更新をインストールして再起動
          </Button>
        </div>
        {message !== null && (
          <Alert
            role={step === 'error' ? 'alert' : 'status'}
            variant={step === 'error' ? 'destructive' : 'default'}
            data-testid="update-message"
          >
            <AlertTitle>{updateAlertTitle(step)}</AlertTitle>
            <AlertDescription className="flex flex-col gap-2">
              <span>{message}</span>
              {notes !== '' && (
                <p className="whitespace-pre-line" data-testid="release-notes">
                  {notes}
                </p>
              )}
            </AlertDescription>
          </Alert>
        )}
        {progress !== null && (
          <p className="border border-border px-4 py-2 text-sm" data-testid="update-progress" aria-live="polite">
            {downloadProgressText(progress.downloadedBytes, progress.totalBytes)}
          </p>
        )}
      </CardContent>
    </Card>
  );
}
