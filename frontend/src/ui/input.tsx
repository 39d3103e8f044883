import type { InputHTMLAttributes } from 'react';
import { cn } from './cn';

export function Input({ className, type = 'text', ...props }: InputHTMLAttributes<HTMLInputElement>) {
  return (
    <input
      type={type}
      className={cn(
        'min-h-12 w-full border border-input bg-background px-3 py-2 text-base text-foreground',
        'placeholder:text-muted-foreground focus:border-primary disabled:cursor-not-allowed disabled:opacity-50',
        className,
      )}
      {...props}
    />
  );
}
