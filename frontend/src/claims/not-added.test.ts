import { expect, test } from 'vitest';
import { notAddedText } from './dropped-paths';

const TAIL = 'は.cyoファイルではないため追加しませんでした。追加できるのは調剤レセプトの.cyoファイルだけです。';

test.each<[string, string[], string | null]>([
  ['only claims files, in any case', ['/a/x.cyo', '/a/Y.CYO'], null],
  ['nothing dropped', [], null],
  ['one other file is named by its base name', ['/a/x.cyo', '/home/u/在庫.csv'], `「在庫.csv」${TAIL}`],
  ['a Windows-style path', ['C:\\data\\a.txt'], `「a.txt」${TAIL}`],
  [
    'more than three are counted',
    ['/a.csv', '/b.pdf', '/c', '/d.txt', '/e.xls'],
    `「a.csv」、「b.pdf」、「c」ほか2件${TAIL}`,
  ],
])('%s', (_label, paths, text) => {
  expect(notAddedText(paths)).toBe(text);
});
