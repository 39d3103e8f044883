import { CircleExclamationPoint, Download } from 'lucide-react';
import { APP_VERSION } from '../lib/settings';
import { cn } from '../ui/cn';
import { ROUTES, type RouteId } from './routes';

export interface SidebarProps {
  route: RouteId;
  onRouteChange: (route: RouteId) => void;
  preImportMissingCount: number;
  updateAvailableVersion: string | null;
}

export function Sidebar({ route, onRouteChange, preImportMissingCount, updateAvailableVersion }: SidebarProps) {
  return (
    <aside className="qz-sidebar flex h-full w-[248px] shrink-0 flex-col border-r border-border bg-white">
      <nav aria-label="主要ナビゲーション" className="flex flex-1 flex-col gap-1 overflow-y-auto p-2">
        {ROUTES.map(({ id, label, icon: Icon }) => {
          const current = id === route;
          const pending = id === 'settings' && preImportMissingCount > 0;
          return (
            <button
              key={id}
              type="button"
              aria-current={current ? 'page' : undefined}
              onClick={() => onRouteChange(id)}
              className={cn(
                'flex min-h-11 w-full cursor-pointer items-center gap-2.5 border px-2.5 py-2 text-left text-sm font-bold transition-colors',
                current
                  ? 'border-primary bg-secondary text-primary'
                  : pending
                    ? 'border-[#b7791f] bg-[#fff7e6] text-[#6b4300] hover:bg-[#fff0cc]'
                    : 'border-transparent text-foreground hover:border-border hover:bg-muted',
              )}
            >
              <Icon className="size-5 shrink-0" aria-hidden="true" />
              <span className="flex-1 whitespace-nowrap">{label}</span>
              {pending && (
                <span className="inline-flex shrink-0 items-center gap-0.5 border border-[#b7791f] bg-white px-1 text-xs font-bold whitespace-nowrap text-[#6b4300]">
                  <CircleExclamationPoint className="size-3" aria-hidden="true" />
                  未完了{preImportMissingCount}
                </span>
              )}
            </button>
          );
        })}
      </nav>
      {updateAvailableVersion && (
        <div className="border-t border-border p-2">
          <button
            type="button"
            onClick={() => onRouteChange('settings')}
            className="flex w-full cursor-pointer items-center gap-3 border border-primary bg-secondary px-3 py-2 text-left text-primary transition-colors hover:bg-[#dbeeff]"
          >
            <Download className="size-5 shrink-0" aria-hidden="true" />
            <span className="flex flex-col">
              <span className="text-sm font-bold">更新</span>
              <span className="text-xs">v{updateAvailableVersion} が利用できます</span>
            </span>
          </button>
        </div>
      )}
      <footer className="border-t border-border p-4 text-xs text-muted-foreground">
        <p>レセプトデータは端末内でのみ処理されます。</p>
        <p className="mt-1 font-mono">v{APP_VERSION}</p>
      </footer>
    </aside>
  );
}
