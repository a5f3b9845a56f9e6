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
