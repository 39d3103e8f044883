// A collapsed section: its heading opens and closes it. What it holds is
// only drawn while it is open, so a long list inside costs nothing closed.
import { ChevronRight } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { cn } from '../../ui/cn';

export interface DisclosureProps {
  summary: ReactNode;
  children: ReactNode;
  className?: string;
  summaryClassName?: string;
  contentClassName?: string;
  // Given, the section is opened and closed by its owner.
  open?: boolean;
  onOpenChange?: (open: boolean) => void;
}

export function Disclosure({
  summary,
  children,
  className,
  summaryClassName,
  contentClassName,
  open: ownerOpen,
  onOpenChange,
}: DisclosureProps) {
  const [ownOpen, setOwnOpen] = useState(false);
  const open = ownerOpen ?? ownOpen;
  const setOpen = (next: boolean) => {
    setOwnOpen(next);
    onOpenChange?.(next);
  };
  return (
    <details
      open={open}
      onToggle={(event) => setOpen(event.currentTarget.open)}
      className={cn('group border border-border bg-background', className)}
    >
      <summary
        className={cn(
          'flex min-h-11 cursor-pointer list-none items-center gap-2 px-4 py-2 text-sm font-bold select-none hover:bg-muted [&::-webkit-details-marker]:hidden',
          summaryClassName,
        )}
      >
        <ChevronRight className="size-4 shrink-0 transition-transform group-open:rotate-90" aria-hidden="true" />
        <span className="min-w-0">{summary}</span>
      </summary>
      {open && <div className={cn('border-t border-border p-4', contentClassName)}>{children}</div>}
    </details>
  );
}
