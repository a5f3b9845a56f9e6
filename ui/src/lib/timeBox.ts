// What the big time box of both display pages shows: the clock, the count-down, or a result code in its place.

export type TimeBoxLook = 'clock' | 'countdown' | 'status';

export interface TimeBox {
  text: string;
  look: TimeBoxLook;
}

/**
 * The count-down reads as the seconds left on both pages, whichever sign the clock keeps; a result code
 * (a name from the status table) replaces the time, so the rider is never shown a winning-looking 0.00.
 */
export function timeBox(clock: string, countingDown: boolean, statusCode: string | undefined): TimeBox {
  if (countingDown) return { text: clock.startsWith('-') ? clock.slice(1) : clock, look: 'countdown' };
  if (statusCode) return { text: statusCode, look: 'status' };
  return { text: clock, look: 'clock' };
}

/** The penalty box beside a result code: the code already says it all. */
export const penaltyBesideStatus = '–';
