// A stored time in the local zone, Japanese medium date and short time
// ("2026/12/15 9:05"); a text that is not a time is shown as it stands.
export function formatDateTime(text: string): string {
  const time = new Date(text);
  if (Number.isNaN(time.getTime())) return text;
  return time.toLocaleString('ja-JP', { dateStyle: 'medium', timeStyle: 'short' });
}
