import * as ProgressPrimitive from '@radix-ui/react-progress';
import type { ComponentProps } from 'react';
import { cn } from './cn';

export interface ProgressBarProps extends Omit<ComponentProps<typeof ProgressPrimitive.Root>, 'value'> {
  value: number; // percent; clamped to 0..100
}

export function ProgressBar({ className, value, ...props }: ProgressBarProps) {
  const percent = Number.isFinite(value) ? Math.min(100, Math.max(0, value)) : 0;
  return (
    <ProgressPrimitive.Root
      value={percent}
      max={100}
      className={cn('relative h-3 w-full overflow-hidden border border-border bg-muted', className)}
      {...props}
    >
      <ProgressPrimitive.Indicator className="h-full bg-primary transition-[width]" style={{ width: `${percent}%` }} />
    </ProgressPrimitive.Root>
  );
}
