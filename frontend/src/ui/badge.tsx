import { cva, type VariantProps } from 'class-variance-authority';
import type { HTMLAttributes } from 'react';
import { cn } from './cn';

const badgeVariants = cva(
  'inline-flex min-h-7 items-center gap-1 border bg-background px-2 text-xs font-medium whitespace-nowrap',
  {
    variants: {
      variant: {
        default: 'border-primary text-primary',
        secondary: 'border-border text-muted-foreground',
        success: 'border-success text-success',
        warning: 'border-warning text-warning',
        destructive: 'border-destructive text-destructive',
      },
    },
    defaultVariants: { variant: 'secondary' },
  },
);

export interface BadgeProps extends HTMLAttributes<HTMLSpanElement>, VariantProps<typeof badgeVariants> {}

export function Badge({ className, variant, ...props }: BadgeProps) {
  return <span className={cn(badgeVariants({ variant }), className)} {...props} />;
}
