// Rider and horse names shrink to their box down to a readable size, then end in an ellipsis.

export interface NameFit {
  /** Font size in px. */
  size: number;
  /** The name is still wider than its box at the smallest size. */
  clipped: boolean;
}

/**
 * `measure(text, size)` gives the text's width at a font size; text width grows in proportion to the size,
 * so one measurement at the base size tells the size that fits.
 */
export function fitName(
  text: string,
  box: number,
  base: number,
  min: number,
  measure: (text: string, size: number) => number,
): NameFit {
  const width = measure(text, base);
  if (width <= box || box <= 0) return { size: base, clipped: width > box };
  const size = Math.floor(((base * box) / width) * 10) / 10;
  return size >= min ? { size, clipped: false } : { size: min, clipped: true };
}
