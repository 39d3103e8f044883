import { CircleAlert } from 'lucide-react';
import { Alert, AlertDescription, AlertTitle } from '../ui/alert';

// A screen's failures under its header, one message a line: a stored list
// that could not be read beside the last action that failed.
export function ErrorBox({
  title,
  messages,
  testId = 'error-box',
}: {
  title: string;
  messages: readonly string[];
  testId?: string;
}) {
  if (messages.length === 0) return null;
  return (
    <Alert variant="destructive" icon={<CircleAlert />} data-testid={testId}>
      <AlertTitle>{title}</AlertTitle>
      <AlertDescription>
        {messages.map((message) => (
          <p key={message}>{message}</p>
        ))}
      </AlertDescription>
    </Alert>
  );
}
