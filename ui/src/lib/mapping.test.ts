import { beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultMapping, reflectorRows } from './lines';
import { loadMapping, mappingKey, saveMapping } from './mapping';

describe('saving a mapping', () => {
  beforeEach(() => localStorage.clear());

  it.each([
    ['trims both names', [{ source: ' C3 ', mapped: ' A' }], [{ source: 'C3', mapped: 'A' }]],
    ['drops a row with an empty target', [{ source: ' C3 ', mapped: '' }], []],
    [
      'drops a row of blanks',
      [
        { source: '  ', mapped: 'A' },
        { source: '4', mapped: '2' },
      ],
      [{ source: '4', mapped: '2' }],
    ],
    [
      'keeps order and case',
      [
        { source: 'start', mapped: 'a' },
        { source: '1', mapped: 'A' },
      ],
      [
        { source: 'start', mapped: 'a' },
        { source: '1', mapped: 'A' },
      ],
    ],
  ])('%s', async (_name, rows, expected) => {
    const send = vi.fn(async () => null);
    expect(saveMapping(localStorage, rows, send)).toEqual(expected);
    expect(JSON.parse(localStorage.getItem(mappingKey)!)).toEqual(expected);
    expect(send).toHaveBeenCalledWith(expected);
  });

  it('a failed send does not undo the save', async () => {
    const send = vi.fn(async () => Promise.reject('boom'));
    saveMapping(localStorage, [{ source: '1', mapped: 'B' }], send);
    await Promise.resolve();
    expect(localStorage.getItem(mappingKey)).toBe('[{"source":"1","mapped":"B"}]');
  });
});

describe('loading the mapping', () => {
  beforeEach(() => localStorage.clear());

  it.each([
    ['absent', null, defaultMapping, true],
    ['not JSON is removed', '{oops', defaultMapping, false],
    ['JSON but not a list of entries is removed', '{"source":"1"}', defaultMapping, false],
    ['stored list', '[{"source":"7","mapped":"B"}]', [{ source: '7', mapped: 'B' }], true],
  ])('%s', (_name, stored, expected, keyRemains) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    if (stored !== null) localStorage.setItem(mappingKey, stored);
    expect(loadMapping(localStorage)).toEqual(expected);
    expect(localStorage.getItem(mappingKey) === stored).toBe(keyRemains);
  });
});

describe('reflector rows', () => {
  it('the default mapping shows lines A, 1, 2 and 3, not B', () => {
    expect(reflectorRows(defaultMapping).map((r) => r.id)).toEqual(['L1_A', 'L3_E1', 'L4_E2', 'L5_E3']);
    expect(reflectorRows(defaultMapping)[0].entry).toEqual({ source: '1', mapped: 'A' });
  });

  it('takes the first entry with a source, matching the target after normalising', () => {
    const rows = reflectorRows([
      { source: ' ', mapped: 'b' },
      { source: 'c3', mapped: ' b ' },
      { source: '9', mapped: 'B' },
    ]);
    expect(rows).toEqual([{ id: 'L2_B', entry: { source: 'c3', mapped: ' b ' } }]);
  });

  it('no mapped line gives no rows', () => {
    expect(reflectorRows([{ source: '1', mapped: 'Z' }])).toEqual([]);
  });
});
