import { describe, expect, test } from 'vitest';
import { cyoPathsOnly, dialogAnswerPaths, nativeFilePaths } from './dropped-paths';

describe('cyoPathsOnly', () => {
  test.each([
    ['keeps lower and upper case, in order', ['/d/b.CYO', '/d/a.cyo', '/d/c.Cyo'], ['/d/b.CYO', '/d/a.cyo', '/d/c.Cyo']],
    ['drops other files', ['/d/a.csv', '/d/b.cyo', '/d/c.txt', '/d/d.TXT'], ['/d/b.cyo']],
    ['drops a name that only contains .cyo', ['/d/a.cyo.txt', '/d/cyo', '/d/a.cyo/'], []],
    ['keeps a repeated path (the shell drops repeats)', ['/d/a.cyo', '/d/a.cyo'], ['/d/a.cyo', '/d/a.cyo']],
    ['keeps Windows paths', ['C:\\レセプト\\1月.CYO'], ['C:\\レセプト\\1月.CYO']],
    ['nothing from nothing', [], []],
  ])('%s', (_case, paths, expected) => {
    expect(cyoPathsOnly(paths)).toEqual(expected);
  });
});

describe('dialogAnswerPaths', () => {
  test.each([
    ['a cancelled dialog', null, []],
    ['one path', '/d/a.cyo', ['/d/a.cyo']],
    ['several paths, unchanged', ['/d/b.cyo', '/d/a.txt'], ['/d/b.cyo', '/d/a.txt']],
    ['an empty choice', [], []],
  ])('%s', (_case, answer, expected) => {
    expect(dialogAnswerPaths(answer)).toEqual(expected);
  });
});

describe('nativeFilePaths', () => {
  const file = (name: string, path?: unknown) => Object.assign(new File([''], name), path === undefined ? {} : { path });
  test.each([
    ['paths the web view supplies', [file('a.cyo', '/d/a.cyo'), file('b.cyo', '/d/b.cyo')], ['/d/a.cyo', '/d/b.cyo']],
    ['files without a path give none', [file('a.cyo'), file('b.cyo', '')], []],
    ['a path that is not text is ignored', [file('a.cyo', 3), file('b.cyo', '/d/b.cyo')], ['/d/b.cyo']],
  ])('%s', (_case, files, expected) => {
    expect(nativeFilePaths(files)).toEqual(expected);
  });

  test('no file list gives none', () => {
    expect(nativeFilePaths(null)).toEqual([]);
  });
});
