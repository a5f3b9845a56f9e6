import { describe, expect, it } from 'vitest';
import { difference } from './calculator';

describe('start-to-finish calculator', () => {
  it.each([
    ['placeholder example', '1755696381678', '1755696389679', '8.00'],
    ['swapped', '1755696389679', '1755696381678', '-8.00'],
    ['start not a number', 'abc', '1755696389679', 'NaN'],
    ['both empty', '', '', '0.00'],
    ['one millisecond backwards keeps the sign', '2', '1', '-0.00'],
    ['half a hundredth rounds up', '0', '5', '0.01'],
    ['blanks around numbers', ' 1000 ', '2500', '1.50'],
  ])('%s', (_name, start, finish, expected) => {
    expect(difference(start, finish)).toBe(expected);
  });
});
