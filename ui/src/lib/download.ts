// Hands a text to the browser as a file download.

export function downloadText(fileName: string, text: string, type = 'text/csv;charset=utf-8'): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = fileName;
  a.rel = 'noopener';
  document.body.append(a);
  a.click();
  a.remove();
  // The desktop window reads the file only once its save dialog is answered.
  setTimeout(() => URL.revokeObjectURL(url), 10 * 60_000);
}

const two = (n: number) => String(n).padStart(2, '0');

/** 2026-12-16-1432 for a local date and time: exported files sort by when they were taken. */
export function fileStamp(now: Date): string {
  return `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}-${two(now.getHours())}${two(now.getMinutes())}`;
}
