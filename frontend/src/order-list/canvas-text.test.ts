import { describe, expect, test } from 'vitest';
import { wrapCanvasText } from './canvas-text';

// Every character 10 wide, so a width of 50 holds five characters.
const measure = (text: string) => Array.from(text).length * 10;

describe('wrapCanvasText', () => {
  test.each([
    ['fits on one line', 'abc', 50, 2, ['abc']],
    ['exactly the width', 'abcde', 50, 2, ['abcde']],
    ['breaks into two lines', 'abcdefgh', 50, 2, ['abcde', 'fgh']],
    ['too long for two lines ends with an ellipsis', 'abcdefghijklmn', 50, 2, ['abcde', 'fg...']],
    ['one line with an ellipsis', 'abcdefgh', 50, 1, ['ab...']],
    ['white space runs become one space and are trimmed', '  a \t\n b  ', 50, 2, ['a b']],
    ['empty text is a dash', '', 50, 2, ['-']],
    ['white space only gives a dash', '   ', 50, 2, ['-']],
    ['whole code points, never half a surrogate pair', '𠮷𠮷𠮷𠮷𠮷𠮷', 30, 2, ['𠮷𠮷𠮷', '𠮷𠮷𠮷']],
    ['a character wider than the width gets its own line', 'abc', 5, 2, ['a', '...']],
    ['the ellipsis alone when nothing else fits', 'abcdef', 20, 1, ['...']],
  ])('%s', (_name, text, width, lines, expected) => {
    expect(wrapCanvasText(text, width, lines, measure)).toEqual(expected);
  });

  test('a drug name too long for two lines ends its second line with "..."', () => {
    const name = 'アムロジピンOD錠5mg「サンプル製薬」 100錠 PTP包装 （調剤用）';
    const wide = (t: string) => Array.from(t).length * 11;
    const lines = wrapCanvasText(name, 254, 2, wide);
    expect(lines).toEqual(['アムロジピンOD錠5mg「サンプル製薬」 10', '0錠 PTP包装 （調剤用）']);
    const longer = wrapCanvasText(name.repeat(2), 254, 2, wide);
    expect(longer).toHaveLength(2);
    expect(longer[1].endsWith('...')).toBe(true);
    expect(wide(longer[1])).toBeLessThanOrEqual(254);
  });

  // The walk the lines follow: grow the line a character at a time and
  // close it when the next character would not fit.
  function walk(text: string, width: number, maxLines: number, measure: (t: string) => number): string[] {
    const characters = Array.from((text || '-').replace(/\s+/g, ' ').trim());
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
    if (lines.reduce((n, line) => n + Array.from(line).length, 0) < characters.length) {
      let last = Array.from(lines[lines.length - 1]).concat(['.', '.', '.']);
      while (last.length > 3 && measure(last.join('')) > width) last = last.slice(0, -4).concat(['.', '.', '.']);
      lines[lines.length - 1] = last.join('');
    }
    return lines;
  }

  test('the same lines as growing a character at a time, with far fewer measurements', () => {
    // Characters of different widths, some narrower next to each other (as kerning makes them).
    const widthOf = (c: string) => (c.codePointAt(0)! % 7) + 3;
    const kerned = (t: string) => {
      const cs = Array.from(t);
      return cs.reduce((sum, c, i) => sum + widthOf(c) - (i > 0 && cs[i - 1] === 'A' && c === 'V' ? 1 : 0), 0);
    };
    let seed = 7;
    const random = () => (seed = (seed * 48271) % 2147483647) / 2147483647;
    const alphabet = 'AVxyz錠mg「」 アムロ𠮷';
    for (let n = 0; n < 300; n++) {
      const text = Array.from({ length: Math.floor(random() * 60) }, () => Array.from(alphabet)[Math.floor(random() * Array.from(alphabet).length)]).join('');
      const width = 5 + Math.floor(random() * 120);
      const maxLines = 1 + Math.floor(random() * 3);
      expect(wrapCanvasText(text, width, maxLines, kerned), JSON.stringify({ text, width, maxLines })).toEqual(walk(text, width, maxLines, kerned));
    }
    let calls = 0;
    const counted = (t: string) => (calls++, measure(t));
    wrapCanvasText('a'.repeat(40), 1000, 2, counted);
    expect(calls).toBe(1);
    calls = 0;
    wrapCanvasText('a'.repeat(60), 250, 2, counted);
    // The walk measures 51 times here.
    expect(calls).toBeLessThan(20);
  });
});
