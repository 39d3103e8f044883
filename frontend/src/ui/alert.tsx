import { cva, type VariantProps } from 'class-variance-authority';
import type { HTMLAttributes, ReactNode, Ref } from 'react';
import { cn } from './cn';

const alertVariants = cva('flex w-full gap-3 border p-4 text-sm leading-6', {
  variants: {
    variant: {
      default: 'border-border bg-background text-foreground',
      warning: 'border-warning bg-warning-fill text-foreground',
      destructive: 'border-destructive bg-destructive-fill text-foreground',
      success: 'border-success bg-success-fill text-foreground',
    },
  },
  defaultVariants: { variant: 'default' },
});

export interface AlertProps extends HTMLAttributes<HTMLDivElement>, VariantProps<typeof alertVariants> {
  icon?: ReactNode;
  ref?: Ref<HTMLDivElement>;
}

// Only a failure (the destructive box) is an alert, read out as it appears;
// a box of fixed information has no role, and a success that is news says so
// with role="status".
export function Alert({ className, variant, icon, children, ...props }: AlertProps) {
  return (
    <div role={variant === 'destructive' ? 'alert' : undefined} className={cn(alertVariants({ variant }), className)} {...props}>
      {icon && <span className="mt-0.5 shrink-0 [&>svg]:size-5" aria-hidden="true">{icon}</span>}
      <div className="min-w-0 flex-1">{children}</div>
    </div>
  );
}

export function AlertTitle({ className, ...props }: HTMLAttributes<HTMLParagraphElement>) {
  return <p className={cn('mb-1 font-bold', className)} {...props} />;
}

export function AlertDescription({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cn('leading-6', className)} {...props} />;
}
