// The opening of the informing screens: a badge naming the screen, the
// heading and a short muted explanation, with an optional action at the right.
import type { ReactNode } from 'react';
import { Badge } from '../ui/badge';

export interface ScreenHeaderProps {
  badge: string;
  title: string;
  description: string;
  action?: ReactNode;
}

export function ScreenHeader({ badge, title, description, action }: ScreenHeaderProps) {
  return (
    <header className="flex items-start justify-between gap-6">
      <div className="flex max-w-3xl min-w-0 flex-1 flex-col items-start gap-3">
        <Badge variant="default">{badge}</Badge>
        <h1 className="text-3xl leading-tight font-bold">{title}</h1>
        <p className="text-muted-foreground">{description}</p>
      </div>
      {action && <div className="shrink-0">{action}</div>}
    </header>
  );
}
