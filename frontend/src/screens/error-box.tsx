import { CircleAlert } from 'lucide-react';
import { useLayoutEffect, useRef } from 'react';
import { Alert, AlertDescription, AlertTitle } from '../ui/alert';

// Glides unless the user asked the system for less motion.
function scrollBehavior(): ScrollBehavior {
  return window.matchMedia?.('(prefers-reduced-motion: reduce)').matches ? 'instant' : 'smooth';
}

// A screen's failures under its header, one message a line: a stored list
// that could not be read beside the last action that failed.
//
// The action's button may sit a long list away from the box. Each time
// `reveal` changes (a new failure, the same message again included), the box
// is scrolled just into view and drawn afresh, so that the alert is read out
// again; the focus stays on the control the pharmacist used.
export function ErrorBox({
  title,
  messages,
  testId = 'error-box',
  reveal = 0,
}: {
  title: string;
  messages: readonly string[];
  testId?: string;
  reveal?: number;
}) {
  const box = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (reveal !== 0) box.current?.scrollIntoView({ block: 'nearest', behavior: scrollBehavior() });
  }, [reveal]);
  if (messages.length === 0) return null;
  return (
    <Alert key={reveal} ref={box} variant="destructive" icon={<CircleAlert />} data-testid={testId} className="scroll-my-4">
      <AlertTitle>{title}</AlertTitle>
      <AlertDescription>
        {messages.map((message) => (
          <p key={message}>{message}</p>
        ))}
      </AlertDescription>
    </Alert>
  );
}
