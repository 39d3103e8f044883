import { Slot } from '@radix-ui/react-slot';
import { cva, type VariantProps } from 'class-variance-authority';
import {
  createContext,
  useCallback,
  useContext,
  useLayoutEffect,
  useRef,
  useState,
  type ButtonHTMLAttributes,
  type MouseEvent,
  type ReactNode,
  type Ref,
} from 'react';
import { cn } from './cn';

export const buttonVariants = cva(
  'inline-flex min-h-11 cursor-pointer items-center justify-center gap-2 border text-sm font-bold whitespace-nowrap ' +
    'transition-colors disabled:pointer-events-none disabled:opacity-50 aria-disabled:cursor-default aria-disabled:opacity-50 ' +
    '[&_svg]:size-4 [&_svg]:shrink-0',
  {
    variants: {
      variant: {
        default: 'border-primary bg-primary text-primary-foreground hover:border-primary-hover hover:bg-primary-hover',
        secondary: 'border-primary bg-background text-primary hover:bg-secondary',
        outline: 'border-border bg-background text-foreground hover:border-primary hover:text-primary',
        ghost: 'border-transparent bg-transparent text-foreground hover:bg-muted',
        destructive:
          'border-destructive bg-destructive text-destructive-foreground hover:border-destructive-hover hover:bg-destructive-hover',
      },
      size: {
        default: 'px-5 py-2.5',
        sm: 'min-h-9 px-3 py-1.5',
        lg: 'min-h-12 px-6 py-3 text-base',
        icon: 'size-11 p-0',
      },
    },
    defaultVariants: { variant: 'default', size: 'default' },
  },
);

// A part of the page whose controls are all off, as in a disabled field set,
// but without taking the focus from the one that has it.
const ScopeDisabled = createContext(false);

export function DisabledScope({ disabled, className, children }: { disabled: boolean; className?: string; children: ReactNode }) {
  return (
    <div className={className}>
      <ScopeDisabled value={disabled}>{children}</ScopeDisabled>
    </div>
  );
}

export function useScopeDisabled() {
  return useContext(ScopeDisabled);
}

const FOCUSABLE = 'a[href], button, input, select, textarea, summary, [tabindex]:not([tabindex="-1"])';

// A focused control about to leave the page (a deleted row's button, a notice
// put right): once the page has changed, the focus goes to the control now
// nearest its place, in the closest part of the page still shown, rather
// than to the page itself.
function handOnFocus(control: HTMLElement) {
  const scopes: Element[] = [];
  for (let element = control.parentElement; element; element = element.parentElement) scopes.push(element);
  const was = control.getBoundingClientRect();
  queueMicrotask(() => {
    const active = document.activeElement;
    if (active !== null && active !== document.body && active.isConnected) return;
    for (const scope of scopes) {
      if (!scope.isConnected) continue;
      let nearest: HTMLElement | null = null;
      let distance = Infinity;
      for (const candidate of scope.querySelectorAll<HTMLElement>(FOCUSABLE)) {
        if (candidate.matches(':disabled') || candidate.closest('[inert]')) continue;
        const box = candidate.getBoundingClientRect();
        if (box.width === 0 && box.height === 0) continue;
        const d = Math.hypot(box.top - was.top, box.left - was.left);
        if (d < distance) [nearest, distance] = [candidate, d];
      }
      if (nearest !== null) {
        nearest.focus({ preventScroll: true });
        return;
      }
    }
  });
}

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement>, VariantProps<typeof buttonVariants> {
  // Renders the single child element (a link, say) with the button's looks.
  asChild?: boolean;
  ref?: Ref<HTMLButtonElement>;
}

// A button turned off while it has the focus (its action running, or done and
// not to be repeated) keeps the focus: marked aria-disabled, it ignores
// clicks and keys, and takes the native attribute, which would drop the
// focus to the page, once the focus leaves it.
export function Button({
  className,
  variant,
  size,
  asChild = false,
  type,
  disabled,
  onClick,
  onFocus,
  onBlur,
  ref,
  ...props
}: ButtonProps) {
  const scopeDisabled = useScopeDisabled();
  const off = Boolean(disabled) || scopeDisabled;
  const [focused, setFocused] = useState(false);
  const held = off && focused;
  const own = useRef<HTMLButtonElement>(null);
  const setRef = useCallback(
    (element: HTMLButtonElement | null) => {
      own.current = element;
      if (typeof ref === 'function') ref(element);
      else if (ref) ref.current = element;
    },
    [ref],
  );
  useLayoutEffect(() => {
    const element = own.current;
    return () => {
      if (element !== null && element === document.activeElement) handOnFocus(element);
    };
  }, []);
  const Component = asChild ? Slot : 'button';
  return (
    <Component
      ref={setRef}
      className={cn(buttonVariants({ variant, size }), className)}
      {...(asChild ? {} : { type: type ?? 'button' })}
      {...props}
      disabled={off && !held}
      aria-disabled={held || undefined}
      onFocus={(event) => {
        setFocused(true);
        onFocus?.(event);
      }}
      onBlur={(event) => {
        setFocused(false);
        onBlur?.(event);
      }}
      onClick={(event: MouseEvent<HTMLButtonElement>) => {
        // Nor does a held submit button send its form.
        if (held) event.preventDefault();
        else onClick?.(event);
      }}
    />
  );
}
