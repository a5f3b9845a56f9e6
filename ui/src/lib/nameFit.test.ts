import { describe, expect, it } from 'vitest';
import { fitName } from './nameFit';

// A font whose every character is half as wide as the size.
const measure = (text: string, size: number) => text.length * size * 0.5;

describe('name fit', () => {
  it.each([
    { name: 'short name keeps the base size', text: 'Anna Berg', box: 1000, want: { size: 84, clipped: false } },
    { name: 'exactly the box', text: 'x'.repeat(20), box: 840, want: { size: 84, clipped: false } },
    {
      name: '30 characters shrink to fit',
      text: 'Maximilian Weishaupt-Kühnemann',
      box: 1000,
      want: { size: 66.6, clipped: false },
    },
    { name: 'down to the minimum, no further', text: 'x'.repeat(60), box: 1000, want: { size: 40, clipped: true } },
    { name: 'at the minimum exactly', text: 'x'.repeat(50), box: 1000, want: { size: 40, clipped: false } },
    { name: 'empty name', text: '', box: 1000, want: { size: 84, clipped: false } },
    { name: 'a box not laid out yet', text: 'Anna', box: 0, want: { size: 84, clipped: true } },
  ])('$name', ({ text, box, want }) => {
    const fit = fitName(text, box, 84, 40, measure);
    expect(fit).toEqual(want);
    if (!fit.clipped) expect(measure(text, fit.size)).toBeLessThanOrEqual(box);
  });
});
