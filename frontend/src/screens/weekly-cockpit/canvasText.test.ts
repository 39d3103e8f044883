import { describe, expect, test } from 'vitest';
import { wrapCanvasText } from './canvasText';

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
});
