import type { ReactNode } from 'react';
import { cn } from '../ui/cn';

// A label above its value, as the screens show their figures.
export function Tile({ label, children, className }: { label: string; children: ReactNode; className?: string }) {
  return (
    <div className={cn('flex min-w-0 flex-col gap-1 border border-border bg-muted px-4 py-3', className)}>
      <span className="text-xs font-bold text-muted-foreground">{label}</span>
      <span className="min-w-0 text-base font-bold break-all">{children}</span>
    </div>
  );
}
