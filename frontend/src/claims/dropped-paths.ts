// How the claims-file drop area turns what the window, the page and the open
// dialog hand it into a list of paths.
import { fileBaseName } from '../lib/format';

export const CLAIMS_FILE_DIALOG = {
  multiple: true,
  directory: false,
  filters: [{ name: 'レセプトデータ', extensions: ['cyo'] }],
};

// A claims file, in any letter case of the extension.
const isCyoPath = (path: string) => path.toLowerCase().endsWith('.cyo');

// Only claims files; the order is kept.
export function cyoPathsOnly(paths: readonly string[]): string[] {
  return paths.filter(isCyoPath);
}

// The open dialog answers one path, several, or null when cancelled.
export function dialogAnswerPaths(answer: string | string[] | null | undefined): string[] {
  if (answer == null) return [];
  return typeof answer === 'string' ? [answer] : [...answer];
}

// The native file-system paths that a web view attaches to dropped or chosen
// files. Web views that supply none give an empty list.
export function nativeFilePaths(files: Iterable<File> | ArrayLike<File> | null | undefined): string[] {
  if (!files) return [];
  const paths: string[] = [];
  for (const file of Array.from(files)) {
    const path = (file as File & { path?: unknown }).path;
    if (typeof path === 'string' && path.length > 0) paths.push(path);
  }
  return paths;
}

// What the drop area says about files it did not add because they are not
// claims files: up to three names and the number of the others; null when
// every file was a claims file.
export function notAddedText(paths: readonly string[]): string | null {
  const refused = paths.filter((path) => !isCyoPath(path));
  if (refused.length === 0) return null;
  const shown = refused
    .slice(0, 3)
    .map((path) => `「${fileBaseName(path)}」`)
    .join('、');
  const more = refused.length > 3 ? `ほか${refused.length - 3}件` : '';
  return `${shown}${more}は.cyoファイルではないため追加しませんでした。追加できるのは調剤レセプトの.cyoファイルだけです。`;
}
