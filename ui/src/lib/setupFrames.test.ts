import { describe, expect, it } from 'vitest';
import {
  algeSetup,
  fdsBinaryApplySetup,
  fdsBinaryConnectSetup,
  payloads,
  readBackFrame,
  setupFrame,
  SetupSequence,
  thcom08Setup,
  type Bytes,
} from './setupFrames';
import { fdsFrames, hexBytes } from '../test/contracts';

const hex = (frame: Bytes) => frame.map((b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' ');

/** A counter whose next value is `next`. */
function sequenceAt(next: number): SetupSequence {
  const seq = new SetupSequence();
  for (let i = 1; i < (next === 0 ? 256 : next); i++) seq.next();
  return seq;
}

function recorder() {
  const frames: Bytes[] = [];
  return { frames, write: async (f: Bytes) => void frames.push(f) };
}

const noon = () => new Date(2025, 7, 23, 12, 0, 0);

/** The shared fixture's frame of this description. */
function frameRow(what: string) {
  const row = fdsFrames.find((r) => r.what === what);
  if (!row) throw new Error(`no frame "${what}" in fds_frames.json`);
  return row;
}

describe('set-up frames', () => {
  it.each(fdsFrames.map((r) => [r.what, r] as const))('%s', (_what, r) => {
    const payload = hexBytes(r.payload);
    const frame = r.flag === 0 ? setupFrame(sequenceAt(r.seq), payload) : readBackFrame(payload, r.seq);
    expect(hex(frame)).toBe(r.bytes);
  });

  it.each([
    ['USB protocol ALGE at sequence 1', () => payloads.usbSettings(3)],
    ['tick every 0.1 s at sequence 2', () => payloads.usbTick(1)],
    ['wired map of a connect at sequence 3', () => payloads.wiredMap([1, 2])],
    ['read of parameter 41 at sequence 5', () => payloads.readWiredMap()],
    ['time synchronisation on 23 August 2025 at noon, sequence 7', () => payloads.timeSync(noon())],
    ['sequence 0x10 is sent once, right after DLE STX', () => payloads.usbTick(2)],
    [
      'time synchronisation at 00:00:16 sends its seconds byte 0x10 once',
      () => payloads.timeSync(new Date(2025, 7, 23, 0, 0, 16)),
    ],
    ['default radio map at sequence 1', () => payloads.radioMap()],
    ['read-back of parameter 16 index 0', () => payloads.readParam16(0)],
    ['read-back of parameter 16 index 5', () => payloads.readParam16(5)],
  ])('the payload of "%s" is built from its fields', (what, build) => {
    expect(hex(build())).toBe(frameRow(what).payload);
  });

  it.each([
    [
      'a wired list of more than 8 numbers is cut to 8',
      () => setupFrame(sequenceAt(1), payloads.wiredMap([1, 2, 3, 4, 5, 6, 7, 8, 9, 10])),
      '10 02 01 00 02 29 01 02 03 04 05 06 07 08 10 03 09 50',
    ],
    [
      'read-back index clamped to 5 and cut to an integer',
      () => readBackFrame(payloads.readParam16(9.7), 5),
      frameRow('read-back of parameter 16 index 5').bytes,
    ],
  ])('%s', (_name, build, expected) => {
    expect(hex(build())).toBe(expected);
  });

  it('counts 1 to 255, then 0 and 1 for the 256th and 257th frames', () => {
    const seq = new SetupSequence();
    const seqs = Array.from({ length: 257 }, () => setupFrame(seq, payloads.usbTick(1))[2]);
    expect(seqs[0]).toBe(1);
    expect(seqs[254]).toBe(255);
    expect(seqs[255]).toBe(0);
    expect(seqs[256]).toBe(1);
  });

  it('counts the day of the local calendar, also in the first hour of a summer-time day', () => {
    const prev = process.env.TZ;
    process.env.TZ = 'Europe/Brussels';
    try {
      const sync = payloads.timeSync(new Date(2025, 7, 23, 0, 30, 0));
      expect(sync[8] | (sync[9] << 8)).toBe(9000);
      expect(sync.slice(2, 6)).toEqual([0x08, 0x07, 0, 0]); // 1800 s
    } finally {
      process.env.TZ = prev;
    }
  });
});

describe('set-ups', () => {
  it.each([
    ['ALGE', algeSetup, 3],
    ['THCOM08', thcom08Setup, 2],
  ])('%s: protocol, 0.1 s ticks, then the clock', async (_name, setup, protocol) => {
    const r = recorder();
    await setup({ seq: new SetupSequence(), write: r.write, now: noon });
    expect(r.frames.map((f) => f.slice(2, 7))).toEqual([
      [1, 0, 0x02, 0x3c, 0x00],
      [2, 0, 0x02, 0x3d, 1],
      [3, 0, 0x0a, 0x00, 0xc0],
    ]);
    expect(r.frames[0][7]).toBe(protocol);
  });

  it('FDS binary connect: 7 set-up frames continuing the counter, then read-backs 0 to 5, twice', async () => {
    const seq = sequenceAt(40);
    for (const round of [0, 1]) {
      const r = recorder();
      await fdsBinaryConnectSetup({ seq, write: r.write, now: noon }, 2);
      expect(r.frames).toHaveLength(13);
      const first = 40 + round * 7;
      expect(r.frames.slice(0, 7).map((f) => f[2])).toEqual([0, 1, 2, 3, 4, 5, 6].map((i) => first + i));
      expect(r.frames.slice(0, 7).map((f) => f.slice(4, 6))).toEqual([
        [0x02, 0x3c],
        [0x02, 0x3d],
        [0x02, 0x29],
        [0x02, 0x2b],
        [0x03, 0x29],
        [0x03, 0x2b],
        [0x0a, 0x00],
      ]);
      expect(r.frames[1][6]).toBe(2);
      expect(r.frames[2].slice(6, 14)).toEqual([1, 2, 0, 0, 0, 0, 0, 0]);
      expect(r.frames[3].slice(6, 14)).toEqual([3, 4, 5, 6, 7, 8, 0, 0]);
      expect(r.frames.slice(7).map(hex)).toEqual(
        [0, 1, 2, 3, 4, 5].map((n) => hex(readBackFrame(payloads.readParam16(n), n))),
      );
    }
  });

  it('FDS binary apply now: default maps, no read-back', async () => {
    const r = recorder();
    await fdsBinaryApplySetup({ seq: new SetupSequence(), write: r.write, now: noon }, 0);
    expect(r.frames.map((f) => f[5])).toEqual([0x3c, 0x3d, 0x29, 0x2b, 0x00]);
    expect(r.frames[1][6]).toBe(0);
    expect(r.frames[2].slice(6, 14)).toEqual([3, 4, 5, 6, 7, 8, 0, 0]);
  });

  it('awaits each write before building the next, and a failed write ends the set-up', async () => {
    const seq = new SetupSequence();
    const log: string[] = [];
    let calls = 0;
    const write = async (f: Bytes) => {
      calls++;
      log.push(`start ${f[2]}`);
      await new Promise((r) => setTimeout(r, 1));
      log.push(`end ${f[2]}`);
      if (calls === 3) throw 'serial port not open';
    };
    await expect(fdsBinaryConnectSetup({ seq, write, now: noon }, 2)).rejects.toBe('serial port not open');
    expect(log).toEqual(['start 1', 'end 1', 'start 2', 'end 2', 'start 3', 'end 3']);
    expect(seq.next()).toBe(4);
  });
});
