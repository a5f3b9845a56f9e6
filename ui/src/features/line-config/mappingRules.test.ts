import { describe, expect, it } from 'vitest';
import { checkMapping, isDeviceSource, mappingValid } from './mappingRules';

describe('names the device sends', () => {
  it.each([
    // FDS: the channel byte in decimal.
    ['0', true],
    ['3', true],
    ['255', true],
    ['256', false],
    ['03', false],
    ['+3', false],
    // ALGE / THCOM08: the line's key, its channel, COM and its channel; any case, blanks around.
    ['C1', true],
    [' c3 ', true],
    ['C255', true],
    ['C0', false],
    ['C256', false],
    ['C03', false],
    ['M1', true],
    ['m2', true],
    ['M3', false],
    ['COM1', true],
    ['com12', true],
    ['COM0', false],
    // Never produced.
    ['x', false],
    ['A', false],
    ['START', false],
    ['C 3', false],
    ['3.0', false],
    ['', false],
  ])('%j: %s', (source, sent) => {
    expect(isDeviceSource(source)).toBe(sent);
  });
});

describe('mapping rows', () => {
  const row = (source: string, mapped: string) => ({ source, mapped });
  it.each([
    [
      'a valid mapping',
      [row('1', 'A'), row('C3', 'B'), row(' COM4 ', ' 2 ')],
      [
        [null, null],
        [null, null],
        [null, null],
      ],
    ],
    [
      'a wholly empty row is no row',
      [row('1', 'A'), row('', ' ')],
      [
        [null, null],
        [null, null],
      ],
    ],
    ['a source the device never sends', [row('x', 'A')], [['unknown', null]]],
    ['a lower-case line', [row('1', 'a')], [[null, 'lowerCase']]],
    [
      'a line Equipe does not have',
      [row('1', '4'), row('2', 'START')],
      [
        [null, 'unknown'],
        [null, 'unknown'],
      ],
    ],
    [
      'a half-filled row',
      [row('3', ''), row('', 'B')],
      [
        [null, 'empty'],
        ['empty', null],
      ],
    ],
    [
      'a source twice, in another case',
      [row('C3', 'A'), row('1', 'B'), row('c3', 'B')],
      [
        [null, null],
        [null, null],
        ['duplicate', null],
      ],
    ],
  ] as const)('%s', (_name, rows, expected) => {
    const checks = checkMapping(rows);
    expect(checks.map((c) => [c.source, c.target])).toEqual(expected);
    expect(mappingValid(checks)).toBe(expected.every(([s, t]) => s === null && t === null));
  });

  it('names the row that has a repeated source first', () => {
    expect(checkMapping([row('1', 'A'), row('2', 'B'), row('1', '3')])[2]).toEqual({
      source: 'duplicate',
      target: null,
      firstRow: 1,
    });
  });
});
