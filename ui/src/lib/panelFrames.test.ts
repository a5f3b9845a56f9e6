import { describe, expect, it } from 'vitest';
import { MledBuilder, ModuloBuilder, type PanelData } from './panelFrames';

const base: PanelData = {
  mode: 'timekeeping',
  highResolution: true,
  running: false,
  countDown: false,
  rider: '',
  horse: '',
};
const data = (patch: Partial<PanelData>): PanelData => ({ ...base, ...patch });

const mled = (n: number, t: string) => `\x02${n} ${t}\n`;
const modulo = (n: number, b: string, t: string) => `\x02${n}${b}${t}\n`;

describe('MledBuilder', () => {
  it('sends every line once after connect, then only the lines that changed', () => {
    const b = new MledBuilder();
    b.connect();
    const first = data({
      time: '12.3',
      totalFaults: 4,
      faults: 0,
      startNo: 12,
      rider: 'Anna Berg',
      horse: 'Cornet',
      rank: 3,
      timeAdded: 2,
    });
    expect(b.buildFrames(first)).toEqual([
      mled(1, '12.3'),
      mled(2, '4 (0)'),
      mled(3, '12'),
      mled(4, '2'),
      mled(6, 'Anna Berg'),
      mled(7, '3'),
      mled(8, ''),
      mled(9, ''),
    ]);
    expect(b.buildFrames({ ...first, time: '12.4' })).toEqual([mled(1, '12.4')]);
    expect(b.buildFrames({ ...first, time: '12.4' })).toEqual([]);
  });

  it('forgets what it sent on connect', () => {
    const b = new MledBuilder();
    b.connect();
    const d = data({ time: '1.0' });
    expect(b.buildFrames(d)).toHaveLength(8);
    b.connect();
    expect(b.buildFrames(d)).toHaveLength(8);
  });

  it('line texts in mode timekeeping', () => {
    const cases: { name: string; patch: Partial<PanelData>; line: number; text: string }[] = [
      {
        name: 'count-down shows its value',
        patch: { countDown: true, countDownValue: '-12.5', time: '3.0' },
        line: 1,
        text: '-12.5',
      },
      { name: 'absent time is empty', patch: {}, line: 1, text: '' },
      { name: 'rank 999 is empty', patch: { rank: 999 }, line: 7, text: '' },
      { name: 'rank as text 999 is empty too', patch: { rank: '999' }, line: 7, text: '' },
      { name: 'rank 1', patch: { rank: 1 }, line: 7, text: '1' },
      { name: 'horse never shows, rider does', patch: { rider: 'R', horse: 'H' }, line: 6, text: 'R' },
    ];
    for (const c of cases) {
      const b = new MledBuilder();
      const frame = b.buildFrames(data(c.patch)).find((f) => f.startsWith(`\x02${c.line} `));
      expect(frame, c.name).toBe(mled(c.line, c.text));
    }
  });

  it('formatFaults', () => {
    const b = new MledBuilder();
    const cases: { name: string; d: Partial<PanelData>; want: string }[] = [
      { name: 'count-down', d: { countDown: true, totalFaults: 8, faults: 4 }, want: '0' },
      { name: 'total and differing faults', d: { totalFaults: 4, faults: 0 }, want: '4 (0)' },
      { name: 'equal as text', d: { totalFaults: 4, faults: '4' }, want: '4' },
      { name: 'total only', d: { totalFaults: 8 }, want: '8' },
      { name: 'faults only', d: { faults: 4 }, want: '4' },
      { name: 'null total counts as absent', d: { totalFaults: null, faults: 4 }, want: '4' },
      { name: 'neither', d: {}, want: '' },
    ];
    for (const c of cases) expect(b.formatFaults({ countDown: false, ...c.d }), c.name).toBe(c.want);
  });

  it('switching to daytime blanks the lines that held text, writes line 5 and the time of day', () => {
    const b = new MledBuilder();
    b.connect();
    const shown = data({ time: '12.3', totalFaults: 4, faults: 0, startNo: 12, rider: 'Anna', rank: 3 });
    b.buildFrames(shown);
    expect(b.buildFrames({ ...shown, mode: 'daytime', daytime: '14:15:07' })).toEqual([
      mled(1, ''),
      mled(2, ''),
      mled(3, ''),
      mled(5, ''),
      mled(6, ''),
      mled(7, ''),
      mled(8, '14:15:07'),
    ]);
    expect(b.buildFrames({ ...shown, mode: 'daytime', daytime: '14:15:07' })).toEqual([]);
    expect(b.buildFrames({ ...shown, mode: 'daytime', daytime: '14:15:08' })).toEqual([mled(8, '14:15:08')]);
    expect(b.buildFrames({ ...shown, mode: 'blank', daytime: '14:15:09' })).toEqual([mled(8, '')]);
  });
});

describe('ModuloBuilder', () => {
  // Start number 12 and an eight-letter rider: "12 " + the name padded to 30 = 33 characters.
  const rider = data({ startNo: 12, rider: 'Eveleigh', time: '0.00', faults: 0 });
  const scrollText = `12 ${'Eveleigh'.padEnd(30)}`;

  it('scrolls line 1 one character every ten builds and wraps after index 13', () => {
    expect(scrollText).toHaveLength(33);
    const b = new ModuloBuilder();
    b.connect();
    const line1s: string[] = [];
    for (let i = 0; i < 10 * 16; i++) {
      for (const f of b.buildFrames(rider)) if (f.startsWith('\x021')) line1s.push(f);
    }
    expect(line1s).toHaveLength(16);
    expect(line1s[0]).toBe(modulo(1, '3', scrollText.slice(0, 20)));
    expect(line1s[1]).toBe(modulo(1, '3', scrollText.slice(1, 21)));
    expect(line1s[13]).toBe(modulo(1, '3', scrollText.slice(13, 33)));
    expect(line1s[14]).toBe(modulo(1, '3', scrollText.slice(0, 20)));
    expect(line1s[15]).toBe(modulo(1, '3', scrollText.slice(1, 21)));
  });

  it('resends line 1 on every scroll step even when it did not change', () => {
    const b = new ModuloBuilder();
    b.connect();
    const short = data({ startNo: 1, rider: '', time: '0.00' });
    const builds = Array.from({ length: 21 }, () => b.buildFrames(short));
    // "1 " plus 30 blanks is 32 long: the window of 20 moves but the text stays blank-padded.
    expect(builds[0][0]).toMatch(/^\x0213/);
    expect(builds[10][0]).toMatch(/^\x0213/);
    expect(builds[20][0]).toMatch(/^\x0213/);
    expect(builds[5]).toEqual([]);
  });

  it('line 2: faults and time, a status code alone, zero while counting down', () => {
    const cases: { name: string; patch: Partial<PanelData>; line2: string }[] = [
      { name: 'faults and time', patch: { faults: 4, totalFaults: 8, time: '34.5' }, line2: '8 34.5' },
      { name: 'faults only', patch: { faults: 4, time: '34.5' }, line2: '4 34.5' },
      { name: 'nothing yet', patch: {}, line2: ' ' },
      { name: 'ELI padded, without the time', patch: { faults: 999, time: '34.5' }, line2: 'ELI' },
      { name: 'RET', patch: { faults: 666, time: '34.5' }, line2: 'RET' },
      {
        name: 'counting down',
        patch: { countDown: true, countDownValue: '-40.2', faults: 999, time: '1' },
        line2: '0 -40.2',
      },
    ];
    for (const c of cases) {
      const b = new ModuloBuilder();
      b.connect();
      const frames = b.buildFrames(data(c.patch));
      expect(frames[1], c.name).toBe(modulo(2, '3', c.line2.padEnd(30)));
    }
  });

  it('does not cut a line 2 longer than 30', () => {
    const b = new ModuloBuilder();
    const long = '9'.repeat(28);
    expect(b.buildFrames(data({ faults: 1, time: long }))[1]).toBe(modulo(2, '3', `1 ${long}`));
  });

  it('sends line 2 only when it changes and carries the brightness digit', () => {
    const b = new ModuloBuilder();
    b.connect();
    b.setBrightness('1');
    const d = data({ faults: 0, time: '1.0' });
    expect(b.buildFrames(d)[1]).toBe(modulo(2, '1', '0 1.0'.padEnd(30)));
    expect(b.buildFrames(d)).toEqual([]);
    expect(b.buildFrames({ ...d, time: '1.1' })).toEqual([modulo(2, '1', '0 1.1'.padEnd(30))]);
    b.setBrightness(undefined);
    expect(b.buildFrames({ ...d, time: '1.2' })).toEqual([modulo(2, '3', '0 1.2'.padEnd(30))]);
  });

  it('daytime and blank neither scroll nor count builds', () => {
    const b = new ModuloBuilder();
    b.connect();
    expect(b.buildFrames(data({ mode: 'daytime', daytime: '09:00:00' }))).toEqual(
      [1, 2, 3, 4, 5, 6, 7, 8, 9].map((n) => modulo(n, '3', n === 8 ? '09:00:00' : '')),
    );
    for (let i = 0; i < 25; i++) b.buildFrames(data({ mode: 'blank' }));
    // Still at build 0 and scroll index 0: the first timekeeping build shows the start of the text.
    expect(b.buildFrames(rider)[0]).toBe(modulo(1, '3', scrollText.slice(0, 20)));
  });

  it('connect resets the scroll and the build counter', () => {
    const b = new ModuloBuilder();
    b.connect();
    for (let i = 0; i < 15; i++) b.buildFrames(rider);
    b.connect();
    const frames = b.buildFrames(rider);
    expect(frames[0]).toBe(modulo(1, '3', scrollText.slice(0, 20)));
    expect(frames).toHaveLength(2);
  });
});

describe('blanking a panel on disconnect', () => {
  it.each([
    ['MLED: every line empty', () => new MledBuilder(), Array.from({ length: 9 }, (_, i) => `\x02${i + 1} \n`)],
    [
      'Modulo: blank text over both lines at the chosen brightness',
      () => {
        const b = new ModuloBuilder();
        b.setBrightness('2');
        return b;
      },
      [`\x0212${' '.repeat(20)}\n`, `\x0222${' '.repeat(30)}\n`],
    ],
  ] as const)('%s, and the next connect sends every line again', (_name, make, blank) => {
    const b = make();
    const data = {
      mode: 'timekeeping' as const,
      highResolution: true,
      running: false,
      countDown: false,
      time: '1.0',
      rider: 'Anna',
      horse: '',
    };
    b.connect();
    const first = b.buildFrames(data);
    expect(b.disconnect()).toEqual(blank);
    b.connect();
    expect(b.buildFrames(data)).toEqual(first);
  });
});
