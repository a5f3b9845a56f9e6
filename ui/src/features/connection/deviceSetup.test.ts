import { describe, expect, it } from 'vitest';
import { SetupSequence, type Bytes, type TickOut } from '../../lib/setupFrames';
import { runDeviceSetup, type ProtocolValue, type SetupPhase } from './deviceSetup';

/** Runs one set-up against a recording writer; `fail` makes every write reject with it. */
async function run(phase: SetupPhase, protocol: ProtocolValue, tick: TickOut, fail?: unknown) {
  const frames: Bytes[] = [];
  const journal: string[] = [];
  const write = async (frame: Bytes) => {
    if (fail !== undefined) throw fail;
    frames.push(frame);
  };
  const settings = { protocol, time_tick_out: tick, baudrate: 9600, apply_on_connect: true };
  await runDeviceSetup(phase, settings, { seq: new SetupSequence(), write }, (e) => journal.push(e));
  return { frames, journal };
}

describe('device set-up after a connect and on apply now', () => {
  // usb is the protocol byte of the first frame, tick the tick byte of the second.
  it.each([
    ['connect', 'usb_alge', '1s', 3, 3, 1, '✅ ALGE: CDC + tick=100ms + synchro envoyés.'],
    ['connect', 'usb_thcom08', '1s', 3, 2, 1, '✅ THCOM08: CDC + tick=100ms + synchro envoyés.'],
    ['connect', 'usb_fds_binary', '0.1s', 13, 1, 1, '✅ FDS Binary: CDC=FDS + tick=0.1s + synchro + map 1..8.'],
    ['apply', 'usb_alge', '1s', 3, 3, 1, '✅ CDC=ALGE + tick=100ms + synchro envoyés'],
    ['apply', 'usb_thcom08', '1s', 3, 2, 1, '✅ CDC=THCOM08 + tick=100ms + synchro envoyés'],
    ['apply', 'usb_fds_binary', '1min', 5, 1, 3, '✅ CDC=FDS Binary + tick appliqué + synchro envoyés'],
  ] as const)('%s with %s (tick %s) writes %i frames', async (phase, protocol, tick, count, usb, tickByte, line) => {
    const { frames, journal } = await run(phase, protocol, tick);
    expect(frames).toHaveLength(count);
    expect(frames[0].slice(4, 8)).toEqual([0x02, 0x3c, 0x00, usb]);
    expect(frames[1].slice(4, 7)).toEqual([0x02, 0x3d, tickByte]);
    expect(journal).toEqual([line]);
  });

  it.each([
    ['connect', 'a text', 'port closed', '⚠️ Setup après connexion: "port closed"'],
    ['connect', 'an Error', new Error('port closed'), '⚠️ Setup après connexion: port closed'],
    ['apply', 'a text', 'port closed', '⚠️ applyNow error: port closed'],
    ['apply', 'an Error', new Error('port closed'), '⚠️ applyNow error: port closed'],
  ] as const)('%s journals a failed write of %s and stops', async (phase, _kind, error, line) => {
    const { frames, journal } = await run(phase, 'usb_fds_binary', '1s', error);
    expect(frames).toEqual([]);
    expect(journal).toEqual([line]);
  });
});
