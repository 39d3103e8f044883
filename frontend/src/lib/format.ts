const countFormat = new Intl.NumberFormat('ja-JP', { maximumFractionDigits: 3 });

// A number in the Japanese style: thousands grouped with ",", at most three decimals.
export function formatCount(value: number): string {
  return countFormat.format(value);
}

// The last non-empty part of a path split at "/" and "\".
export function fileBaseName(path: string | null | undefined): string {
  if (!path) return '';
  const parts = path.split(/[\\/]/).filter((part) => part.length > 0);
  return parts.length > 0 ? parts[parts.length - 1] : path;
}
