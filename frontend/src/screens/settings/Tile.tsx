import type { ReactNode } from 'react';

// A label above its value.
export function Tile({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex min-w-0 flex-col gap-1 border border-border bg-muted px-4 py-3">
      <span className="text-xs font-bold text-muted-foreground">{label}</span>
      <span className="min-w-0 text-base font-bold break-all">{children}</span>
    </div>
  );
}
