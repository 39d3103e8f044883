import { CircleAlert } from 'lucide-react';
import { useId, useLayoutEffect, useRef, type ReactNode } from 'react';
import { Alert, AlertDescription, AlertTitle } from '../ui/alert';
import { cn } from '../ui/cn';
import type { ActionFailureState } from './action-failure';

// Glides unless the user asked the system for less motion.
function scrollBehavior(): ScrollBehavior {
  return window.matchMedia?.('(prefers-reduced-motion: reduce)').matches ? 'instant' : 'smooth';
}

// The room kept between what is brought into view and the window's edge.
const MARGIN = 16;

function scrollingParent(element: Element): Element {
  for (let parent = element.parentElement; parent !== null; parent = parent.parentElement) {
    const { overflowY } = getComputedStyle(parent);
    if ((overflowY === 'auto' || overflowY === 'scroll') && parent.scrollHeight > parent.clientHeight) return parent;
  }
  return document.scrollingElement ?? document.documentElement;
}

// Scrolls the box just into view, and with it the focused control (the one
// the pharmacist used) where both fit: a retry needs no scrolling.
function reveal(box: Element) {
  const scroller = scrollingParent(box);
  const frame = scroller === document.scrollingElement ? null : scroller.getBoundingClientRect();
  const top = Math.max(frame?.top ?? 0, 0) + MARGIN;
  const bottom = Math.min(frame?.bottom ?? window.innerHeight, window.innerHeight) - MARGIN;
  let { top: from, bottom: to } = box.getBoundingClientRect();
  const control = document.activeElement;
  if (control !== null && control !== document.body && scroller.contains(control)) {
    const used = control.getBoundingClientRect();
    if (used.height > 0 && Math.max(to, used.bottom) - Math.min(from, used.top) <= bottom - top) {
      from = Math.min(from, used.top);
      to = Math.max(to, used.bottom);
    }
  }
  const by = from < top ? from - top : to > bottom ? Math.min(to - bottom, from - top) : 0;
  if (by !== 0) scroller.scrollBy({ top: by, behavior: scrollBehavior() });
}

// A screen's failures under its header, one message a line: a stored list
// that could not be read beside the last action that failed.
//
// The action's button may sit a long list away from the box: the box is then
// shown beside it (FailurePlace). Each time `reveal` changes (a new failure,
// the same message again included), the box is scrolled into view with the
// control used and drawn afresh, so that the alert is read out again; the
// focus stays on the control.
export function ErrorBox({
  title,
  messages,
  testId = 'error-box',
  reveal: reveals = 0,
}: {
  title: string;
  messages: readonly string[];
  testId?: string;
  reveal?: number;
}) {
  const box = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (reveals !== 0 && box.current !== null) reveal(box.current);
  }, [reveals]);
  if (messages.length === 0) return null;
  return (
    <Alert key={reveals} ref={box} variant="destructive" icon={<CircleAlert />} data-testid={testId}>
      <AlertTitle>{title}</AlertTitle>
      <AlertDescription>
        {messages.map((message) => (
          <p key={message}>{message}</p>
        ))}
      </AlertDescription>
    </Alert>
  );
}

// A part of a screen far from its header (a box at the end of a long list, a
// row among many, a form taller than the window) whose controls' failures are
// shown at its end, or at its start where its controls are, beside the
// control used, instead of in the screen's box. Still one box a screen: the
// message is in one place or the other.
export function FailurePlace({
  failure,
  title,
  testId,
  at = 'end',
  className,
  children,
}: {
  failure: ActionFailureState;
  title: string;
  testId?: string;
  at?: 'start' | 'end';
  className?: string;
  children: ReactNode;
}) {
  const id = useId();
  const message = failure.place === id ? failure.error : null;
  const box = <ErrorBox title={title} messages={message === null ? [] : [message]} testId={testId} reveal={message === null ? 0 : failure.reveals} />;
  return (
    <div data-failure-scope={failure.scope} data-failure-place={id} className={cn('flex flex-col gap-3', className)}>
      {at === 'start' && box}
      {children}
      {at === 'end' && box}
    </div>
  );
}
