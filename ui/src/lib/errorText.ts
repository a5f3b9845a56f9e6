// How a failure reads as text: to the operator, and in the window's journal.

/** How an error shows in the journal: an Error's message, else its JSON text, else its plain text. */
export function journalErrorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  try {
    const json = JSON.stringify(e);
    return json === undefined ? String(e) : json;
  } catch {
    return String(e);
  }
}

/** How an error shows to the operator: its own text, without the quotes the journal puts around a text. */
export function errorText(e: unknown): string {
  return typeof e === 'string' ? e : journalErrorText(e);
}
