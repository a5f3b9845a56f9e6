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

/** The back end's own English frame around a port that would not open. */
const openFailure = /^Serial open error on (.+?): (.+)$/s;

/**
 * The operating system's words in a back-end error, and the port it names when the back end framed
 * them as an open failure: our translated sentence frames them instead.
 */
export function splitOpenError(text: string): { port: string | null; os: string } {
  const m = openFailure.exec(text);
  return m ? { port: m[1], os: m[2] } : { port: null, os: text };
}

/** Stands in a translated sentence where the error goes, so the error can be shown apart from it. */
export const errorSlot = '\uE000';

/** The error as it shows inside a sentence of ours written as plain text (a tooltip). */
export const quotedError = (error: string) => `"${error}"`;

/**
 * A sentence written with `errorSlot` for its error, cut into the text around the error; a sentence
 * without the slot is one piece.
 */
export const cutAtError = (sentence: string): string[] => sentence.split(errorSlot);
