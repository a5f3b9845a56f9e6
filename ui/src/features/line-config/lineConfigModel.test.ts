import { beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultMapping } from '../../lib/lines';
import { backEnd } from '../../test/backEnd';
import { LineConfigModel } from './lineConfigModel';

const saved = [{ source: '7', mapped: 'B' }];
/** Lets the back end's answers and what follows them run. */
const settle = () => new Promise((r) => setTimeout(r, 0));

describe('line configuration', () => {
  beforeEach(() => localStorage.setItem('lineMapping', JSON.stringify(saved)));

  const opened = () => {
    const b = backEnd();
    const c = new LineConfigModel({ call: b.call });
    c.load();
    b.calls.length = 0;
    c.setConfigOpen(true);
    return { b, c };
  };

  it('edits a draft: the saved mapping stays, and closing without Save drops the edits', () => {
    const { b, c } = opened();
    c.editDraft([{ source: '7', mapped: 'A' }]);
    expect(c.store.get().mapping).toEqual(saved);
    c.setConfigOpen(false);
    c.setConfigOpen(true);
    expect(c.store.get().draft).toEqual(saved);
    expect(b.calls).toEqual([]);
    expect(localStorage.getItem('lineMapping')).toBe(JSON.stringify(saved));
  });

  it('Save stores, sends and shows the cleaned draft, then closes', () => {
    const { b, c } = opened();
    c.editDraft([
      { source: ' C3 ', mapped: ' A' },
      { source: '', mapped: '' },
    ]);
    expect(c.saveDraft()).toBe(true);
    const cleaned = [{ source: 'C3', mapped: 'A' }];
    expect(c.store.get()).toMatchObject({ mapping: cleaned, configOpen: false });
    expect(b.calls).toEqual([['set_mapping', { entries: cleaned }]]);
    expect(localStorage.getItem('lineMapping')).toBe(JSON.stringify(cleaned));
  });

  it('refuses to save a draft with a refused row, and stays open on it', () => {
    const { b, c } = opened();
    c.editDraft([{ source: 'x', mapped: 'a' }]);
    expect(c.saveDraft()).toBe(false);
    expect(c.store.get()).toMatchObject({ mapping: saved, configOpen: true, draft: [{ source: 'x', mapped: 'a' }] });
    expect(b.calls).toEqual([]);
  });

  it('Reset saves the default at once and leaves the dialog open on it', () => {
    const { b, c } = opened();
    c.editDraft([]);
    c.resetMapping();
    expect(c.store.get()).toMatchObject({ mapping: defaultMapping, draft: defaultMapping, configOpen: true });
    expect(b.calls).toEqual([['set_mapping', { entries: defaultMapping }]]);
  });

  it('a mapping the back end refused is said until it takes one', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    let refuse = true;
    const shown = new Set<string>();
    const c = new LineConfigModel({
      call: backEnd({ set_mapping: () => (refuse ? Promise.reject('bad entries') : null) }).call,
      alert: (n) => shown.add(n.key),
      resolveAlert: (key) => shown.delete(key),
    });
    c.saveMapping(saved);
    await settle();
    expect([...shown]).toEqual(['mappingFailed']);
    refuse = false;
    c.saveMapping(saved);
    await settle();
    expect([...shown]).toEqual([]);
  });
});
