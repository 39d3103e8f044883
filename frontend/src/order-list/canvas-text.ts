// Text fitted into a fixed width on the order-list canvas.

export type MeasureText = (text: string) => number;

// Breaks the text into at most maxLines lines no wider than width (a single
// character wider than the width still gets its own line); text that does
// not fit ends its last line with "...".
//
// A line is the longest run of characters that fits. Adding a character
// never makes text narrower, so the run is found by halving instead of
// measuring every longer prefix in turn: a page measures a hundred texts.
export function wrapCanvasText(text: string, width: number, maxLines: number, measure: MeasureText): string[] {
  const normalized = (text || '-').replace(/\s+/g, ' ').trim();
  const characters = Array.from(normalized);
  const lines: string[] = [];
  const run = (from: number, to: number) => characters.slice(from, to).join('');
  let start = 0;
  while (start < characters.length && lines.length < maxLines) {
    if (measure(run(start, characters.length)) <= width) {
      lines.push(run(start, characters.length));
      start = characters.length;
      break;
    }
    // At least one character; `fits` does, `tooLong` does not.
    let fits = start + 1;
    let tooLong = characters.length;
    while (tooLong - fits > 1) {
      const middle = (fits + tooLong) >>> 1;
      if (measure(run(start, middle)) <= width) {
        fits = middle;
      } else {
        tooLong = middle;
      }
    }
    lines.push(run(start, fits));
    start = fits;
  }
  if (lines.length === 0) return ['-'];

  if (start < characters.length) {
    let last = Array.from(lines[lines.length - 1]).concat(['.', '.', '.']);
    while (last.length > 3 && measure(last.join('')) > width) last = last.slice(0, -4).concat(['.', '.', '.']);
    lines[lines.length - 1] = last.join('');
  }
  return lines;
}
