import { describe, expect, it } from 'vitest';
import { backEnd } from '../../test/backEnd';
import { PassagesLogModel } from './passagesLogModel';

const log = [
  { type: 'PulseRow', payload: { timeTicks: 2000, time: '10:00:02.000', node: '1', rider: 'Anna', horse: 'Cornet' } },
  { type: 'Activation', payload: { timeTicks: 1500, kind: 'start' } },
  { type: 'PulseRow', payload: { timeTicks: 1000, time: '10:00:01.000', node: 'A', rider: 'Anna', horse: 'Cornet' } },
];

describe('passages log model', () => {
  it('exports the passages only, in time order, under a dated file name', async () => {
    const saved: [string, string][] = [];
    const c = new PassagesLogModel({
      call: backEnd({ get_event_log: () => log }).call,
      report: () => {},
      saveFile: (name, text) => saved.push([name, text]),
    });
    await c.openLog();
    c.closeLog();
    c.exportCsv(new Date(2026, 0, 2, 3, 4));
    expect(saved).toHaveLength(1);
    expect(saved[0][0]).toBe('passages-2026-01-02-0304.csv');
    expect(saved[0][1].split('\r\n').slice(1, 3)).toEqual([
      '10:00:01.000,1000,A,Anna,Cornet,',
      '10:00:02.000,2000,1,Anna,Cornet,',
    ]);
  });

  it('a clear the back end refused keeps the shown log and the calculator, and says so', async () => {
    const raised: string[] = [];
    const c = new PassagesLogModel({
      call: backEnd({ get_event_log: () => log, clear_event_log: () => Promise.reject('Permission denied') }).call,
      report: () => {},
      alert: (n) => raised.push(`${n.key}: ${n.values?.error}`),
    });
    await c.openLog();
    c.closeLog();
    c.setCalc({ calcStart: '1000' });
    await c.clearLog();
    expect(c.store.get().eventLog).toHaveLength(3);
    expect(c.store.get().calcStart).toBe('1000');
    expect(raised).toEqual(['clearFailed: Permission denied']);
  });
});
