import { beforeEach, describe, expect, it } from 'vitest';
import { prefKeys } from './prefs';
import { isTriggerPulse, TestPulseRecord, testPulsesKept } from './testPulses';

const testPulsesKey = prefKeys.testPulses;

describe('the record of test impulses', () => {
  beforeEach(() => localStorage.clear());

  it('tells a bus trigger from a device pulse by its RSSI text', () => {
    expect([isTriggerPulse({ RSSI: '95' }), isTriggerPulse({ RSSI: '79' }), isTriggerPulse({})]).toEqual([
      true,
      false,
      false,
    ]);
  });

  it('matches a passage by time and line, kept over a reload', () => {
    new TestPulseRecord(localStorage).add({ timeTicks: 1000, node: '1' });
    const again = new TestPulseRecord(localStorage);
    expect(again.has({ timeTicks: 1000, node: '1' })).toBe(true);
    // The same instant on another line, or another instant on the line, is a real passage.
    expect(again.has({ timeTicks: 1000, node: 'A' })).toBe(false);
    expect(again.has({ timeTicks: 1001, node: '1' })).toBe(false);
    expect(again.has({ timeTicks: '1000', node: '1' })).toBe(true);
  });

  it('keeps the newest ones only, each once', () => {
    const r = new TestPulseRecord(localStorage);
    for (let i = 0; i <= testPulsesKept; i++) r.add({ timeTicks: i, node: '1' });
    r.add({ timeTicks: testPulsesKept, node: '1' });
    const stored = JSON.parse(localStorage.getItem(testPulsesKey)!) as unknown[];
    expect(stored).toHaveLength(testPulsesKept);
    expect([r.has({ timeTicks: 0, node: '1' }), r.has({ timeTicks: 1, node: '1' })]).toEqual([false, true]);
    expect(new TestPulseRecord(localStorage).has({ timeTicks: testPulsesKept, node: '1' })).toBe(true);
  });

  it.each([['not json'], ['{"timeTicks":1}'], ['[{"timeTicks":"x","node":"1"},null,7]']])(
    'starts empty over a stored %s',
    (text) => {
      localStorage.setItem(testPulsesKey, text);
      const r = new TestPulseRecord(localStorage);
      r.add({ timeTicks: 5, node: 'B' });
      expect(JSON.parse(localStorage.getItem(testPulsesKey)!)).toEqual([{ timeTicks: 5, node: 'B' }]);
    },
  );
});
