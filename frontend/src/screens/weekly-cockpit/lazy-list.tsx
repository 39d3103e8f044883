// A list that draws its first items at once and the rest as the reader
// scrolls towards them: a week can hold well over a thousand drugs, and
// drawing them all would hold the screen up after every run and tab change.
import { useEffect, useRef, useState, type ReactNode } from 'react';

export interface LazyListProps<T> {
  items: readonly T[];
  itemKey: (item: T, index: number) => string;
  renderItem: (item: T) => ReactNode;
  label: string;
  className?: string;
  // Items drawn at first, and added each time the end comes near.
  initial?: number;
  step?: number;
}

// The nearest ancestor that scrolls vertically: the window's main area.
function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY === 'auto' || overflowY === 'scroll') return node;
  }
  return null;
}

export function LazyList<T>({ items, itemKey, renderItem, label, className, initial = 12, step = 12 }: LazyListProps<T>) {
  const [count, setCount] = useState(initial);
  const end = useRef<HTMLLIElement>(null);
  // Looked up once: reading styles up the tree on every addition costs a layout.
  const root = useRef<HTMLElement | null | undefined>(undefined);
  const shown = Math.min(count, items.length);

  // Observed afresh after each addition, so an end that is still near
  // (a tall window, a fast scroll) asks for the next items at once.
  useEffect(() => {
    const element = end.current;
    if (!element || shown >= items.length) return;
    if (root.current === undefined) root.current = scrollingAncestor(element);
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) setCount((n) => Math.max(n, shown + step));
      },
      { root: root.current, rootMargin: '800px 0px' },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [shown, items.length, step]);

  return (
    <ul aria-label={label} className={className}>
      {items.slice(0, shown).map((item, index) => (
        <li key={itemKey(item, index)}>{renderItem(item)}</li>
      ))}
      {shown < items.length && <li ref={end} aria-hidden="true" className="h-px" />}
    </ul>
  );
}
