// The window's journal of status texts, newest first.

export const journalCapacity = 500;

/** Adds one entry to the window's journal; the features that report there take one. */
export type Report = (entry: string) => void;

export function pushJournal(journal: readonly string[], entry: string): string[] {
  const next = [entry, ...journal];
  if (next.length > journalCapacity) next.length = journalCapacity;
  return next;
}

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
