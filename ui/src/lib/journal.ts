// The window's journal of status texts, newest first.

export const journalCapacity = 500;

/** Adds one entry to the window's journal; the features that report there take one. */
export type Report = (entry: string) => void;

export function pushJournal(journal: readonly string[], entry: string): string[] {
  const next = [entry, ...journal];
  if (next.length > journalCapacity) next.length = journalCapacity;
  return next;
}
