// The window's first page until the real screens arrive: it shows the
// application's security status as the back end reports it.
import { useEffect, useState } from 'react';
import { getAppSecurityStatus } from '../lib/commands';
import { errorText } from '../lib/errors';
import type { AppSecurityStatus } from '../lib/types';

const ROWS: [keyof AppSecurityStatus, string][] = [
  ['localOnly', '端末内のみで処理'],
  ['telemetryEnabled', '利用状況の送信'],
  ['uploadEnabled', 'データのアップロード'],
  ['rawReceiptLoggingEnabled', 'レセプト原文の記録'],
  ['updateCheckEnabled', 'アップデート確認'],
];

export function StartupPlaceholder() {
  const [status, setStatus] = useState<AppSecurityStatus | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    getAppSecurityStatus()
      .then(setStatus)
      .catch((failure: unknown) => setError(errorText(failure, 'セキュリティ状態を取得できませんでした。')));
  }, []);

  return (
    <main className="flex h-full flex-col items-center bg-slate-50 p-8 font-sans text-slate-900">
      <div className="flex w-full max-w-[720px] flex-col gap-8">
        <header>
          <h1 className="text-2xl font-bold">TavrelOrrin</h1>
          <p className="mt-2 text-sm text-slate-600">レセプトデータは端末内でのみ処理されます。</p>
        </header>
        <section className="rounded-lg border border-slate-200 bg-white p-6" aria-labelledby="security-title">
          <div className="flex items-center justify-between">
            <h2 id="security-title" className="text-lg font-semibold">
              セキュリティ状態
            </h2>
            {status && (
              <span data-testid="bridge-ok" className="rounded bg-[#1a7f37] px-3 py-1 text-sm font-semibold text-white">
                取得済み
              </span>
            )}
          </div>
          {error && (
            <p role="alert" className="mt-4 rounded border border-red-300 bg-red-50 p-3 text-sm text-red-800">
              {error}
            </p>
          )}
          {!status && !error && <p className="mt-4 text-sm text-slate-500">読み込んでいます…</p>}
          {status && (
            <dl className="mt-4 divide-y divide-slate-100">
              {ROWS.map(([key, label]) => (
                <div key={key} className="flex justify-between py-2 text-sm">
                  <dt>{label}</dt>
                  <dd data-testid={`security-${key}`} className="font-semibold">
                    {status[key] ? 'はい' : 'いいえ'}
                  </dd>
                </div>
              ))}
            </dl>
          )}
        </section>
        <footer className="font-mono text-xs text-slate-500">v0.1.8</footer>
      </div>
    </main>
  );
}
