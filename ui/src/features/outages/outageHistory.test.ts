import { describe, expect, it } from 'vitest';
import { consoleAnswers } from '../../test/contracts';
import {
  busOutageToReport,
  durationText,
  historyRows,
  ongoingAlarms,
  outagesCsv,
  parseOutages,
  type Outage,
  type OutageCause,
} from './outageHistory';

const at = (h: number, m: number, s: number, ms = 0) => new Date(2026, 11, 18, h, m, s, ms).getTime();
const outage = (id: number, cause: OutageCause, startMs: number, endMs: number | null, detail = ''): Outage => ({
  id,
  cause,
  startMs,
  endMs,
  detail,
});

describe('outage history answers', () => {
  it('reads the back end’s answer as it is', () => {
    expect(parseOutages(consoleAnswers.outage_history)).toEqual(consoleAnswers.outage_history);
  });

  it.each([
    ['an unknown cause', { id: 1, cause: 'power', startMs: 1, endMs: null, detail: '' }],
    ['a start that is no number', { id: 1, cause: 'bus', startMs: '1', endMs: null, detail: '' }],
    ['an end that is neither a number nor null', { id: 1, cause: 'bus', startMs: 1, detail: '' }],
    ['no id', { cause: 'bus', startMs: 1, endMs: 2, detail: '' }],
    ['no object', 'bus'],
  ])('leaves out an entry with %s', (_name, entry) => {
    const good = { id: 2, cause: 'device', startMs: 5, endMs: 6, detail: 'x' };
    expect(parseOutages([entry, good])).toEqual([good]);
  });

  it('an answer that is no list holds no outage', () => {
    expect(parseOutages({ id: 1 })).toEqual([]);
  });
});

describe('what is out now', () => {
  it.each([
    ['nothing going on', [outage(1, 'device', at(9, 0, 0), at(9, 0, 5))], null, []],
    [
      'one alarm per cause, since the earliest still going on',
      [
        outage(3, 'device', at(9, 5, 0), null, 'End of file'),
        outage(2, 'device', at(9, 1, 0), null, 'Input/output error'),
        outage(1, 'device', at(9, 0, 0), at(9, 0, 30)),
      ],
      null,
      [{ cause: 'device', sinceMs: at(9, 1, 0), detail: 'Input/output error' }],
    ],
    [
      'the device first, then the competition software, then the bus',
      [outage(2, 'bus', at(9, 0, 0), null), outage(1, 'competitionSoftware', at(9, 3, 0), null, '10.0.0.2:5000')],
      at(9, 4, 0),
      [
        { cause: 'competitionSoftware', sinceMs: at(9, 3, 0), detail: '10.0.0.2:5000' },
        { cause: 'bus', sinceMs: at(9, 0, 0), detail: '' },
      ],
    ],
    [
      'the window’s own lost link, which the back end cannot see',
      [outage(1, 'device', at(8, 0, 0), at(8, 1, 0))],
      at(9, 4, 0),
      [{ cause: 'bus', sinceMs: at(9, 4, 0), detail: '' }],
    ],
  ] as const)('%s', (_name, rows, linkDownSinceMs, alarms) => {
    expect(ongoingAlarms(rows, linkDownSinceMs)).toEqual(alarms);
  });
});

describe('the window’s bus link coming back', () => {
  const grace = 1500;
  it.each([
    ['a link that never went down', null, at(9, 0, 0), null],
    ['a drop shorter than the grace', at(9, 0, 0), at(9, 0, 1, 499), null],
    ['a drop of the grace exactly', at(9, 0, 0), at(9, 0, 1, 500), { startMs: at(9, 0, 0), endMs: at(9, 0, 1, 500) }],
    ['a long outage', at(9, 0, 0), at(9, 7, 30), { startMs: at(9, 0, 0), endMs: at(9, 7, 30) }],
  ] as const)('%s', (_name, downSinceMs, upMs, expected) => {
    expect(busOutageToReport(downSinceMs, upMs, grace)).toEqual(expected && { cause: 'bus', ...expected });
  });
});

describe('the history shown', () => {
  it('newest first, the window’s unrecorded outages among the back end’s, its lost link while it lasts', () => {
    const recorded = [outage(2, 'device', at(10, 0, 0), at(10, 1, 0)), outage(1, 'bus', at(8, 0, 0), at(8, 0, 2))];
    const unsaved = [{ ...outage(-1, 'bus', at(9, 0, 0), at(9, 0, 4)), unsaved: true }];
    expect(historyRows(recorded, unsaved, at(11, 0, 0)).map((r) => [r.startMs, r.endMs, r.unsaved ?? false])).toEqual([
      [at(11, 0, 0), null, true],
      [at(10, 0, 0), at(10, 1, 0), false],
      [at(9, 0, 0), at(9, 0, 4), true],
      [at(8, 0, 0), at(8, 0, 2), false],
    ]);
    expect(historyRows(recorded, [], null)).toEqual(recorded);
  });
});

describe('the history as CSV', () => {
  it('oldest first, local times, an outage going on without end or length, outside text made harmless', () => {
    const csv = outagesCsv([
      outage(3, 'competitionSoftware', at(14, 2, 11), null, '192.168.1.20:53122'),
      { ...outage(-1, 'bus', at(13, 0, 0), at(13, 0, 3, 500)), unsaved: true },
      outage(1, 'device', at(12, 0, 0), at(12, 1, 0), '=cmd, "quoted"'),
    ]);
    expect(csv.startsWith('\uFEFF')).toBe(true);
    expect(csv.slice(1).split('\r\n')).toEqual([
      'start,end,seconds,cause,detail,recorded',
      `2026-12-18 12:00:00,2026-12-18 12:01:00,60.0,device,"'=cmd, ""quoted""",yes`,
      '2026-12-18 13:00:00,2026-12-18 13:00:03,3.5,bus,,no',
      '2026-12-18 14:02:11,,,competitionSoftware,192.168.1.20:53122,yes',
      '',
    ]);
  });

  it.each([
    [0, '0 s'],
    [59_999, '59 s'],
    [60_000, '1 min 00 s'],
    [3_599_000, '59 min 59 s'],
    [3_600_000, '1 h 00 min'],
    [26 * 3_600_000 + 7 * 60_000, '26 h 07 min'],
    [-5000, '0 s'],
  ])('%i ms lasts %s', (ms, text) => {
    expect(durationText(ms)).toBe(text);
  });
});
