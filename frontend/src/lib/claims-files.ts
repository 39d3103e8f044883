// The shared claims-file list: ".cyo" paths picked or dropped since the window
// opened, in the order of their first addition.

const CYO = /\.cyo$/i;

// Appends each new ".cyo" path (any letter case) not yet in the list; other
// paths are dropped without a message.
export function appendCyoPaths(list: readonly string[], paths: readonly string[]): string[] {
  const result = [...list];
  const seen = new Set(list);
  for (const path of paths) {
    if (!CYO.test(path) || seen.has(path)) continue;
    seen.add(path);
    result.push(path);
  }
  return result;
}

export function removeCyoPath(list: readonly string[], path: string): string[] {
  return list.filter((entry) => entry !== path);
}
