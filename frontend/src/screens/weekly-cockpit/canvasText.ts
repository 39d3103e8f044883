// Text fitted into a fixed width on the order-list canvas.

export type MeasureText = (text: string) => number;

// Breaks the text into at most maxLines lines no wider than width (a single
// character wider than the width still gets its own line); text that does
// not fit ends its last line with "...".
export function wrapCanvasText(text: string, width: number, maxLines: number, measure: MeasureText): string[] {
  const normalized = (text || '-').replace(/\s+/g, ' ').trim();
  const characters = Array.from(normalized);
  const lines: string[] = [];
  let current = '';
  for (const character of characters) {
    if (current !== '' && measure(current + character) > width) {
      lines.push(current);
      current = character;
      if (lines.length >= maxLines) {
        current = '';
        break;
      }
    } else {
      current += character;
    }
  }
  if (lines.length < maxLines && current !== '') lines.push(current);
  if (lines.length === 0) return ['-'];

  const shown = lines.reduce((n, line) => n + Array.from(line).length, 0);
  if (shown < characters.length) {
    let last = Array.from(lines[lines.length - 1]).concat(['.', '.', '.']);
    while (last.length > 3 && measure(last.join('')) > width) last = last.slice(0, -4).concat(['.', '.', '.']);
    lines[lines.length - 1] = last.join('');
  }
  return lines;
}
