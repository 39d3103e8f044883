// Today's date on the user's own calendar, "YYYY-MM-DD". The UTC date would be
// the previous day every Japanese morning until 09:00.
export function localDateText(now: Date = new Date()): string {
  const year = String(now.getFullYear()).padStart(4, '0');
  const month = String(now.getMonth() + 1).padStart(2, '0');
  const day = String(now.getDate()).padStart(2, '0');
  return `${year}-${month}-${day}`;
}
