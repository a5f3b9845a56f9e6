// Sets the device up for the chosen protocol, after a connect or on "apply now": one runner, two phases.
import { journalErrorText } from '../../lib/errorText';
import type { Report } from '../../lib/journal';
import {
  algeSetup,
  fdsBinaryApplySetup,
  fdsBinaryConnectSetup,
  tickIndex,
  thcom08Setup,
  type SetupContext,
  type TickOut,
} from '../../lib/setupFrames';

export type ProtocolValue = 'usb_fds_binary' | 'usb_thcom08' | 'usb_alge';

export interface ProtocolSettings {
  protocol: ProtocolValue;
  time_tick_out: TickOut;
  baudrate: number;
  apply_on_connect: boolean;
}

export const defaultProtocolSettings: ProtocolSettings = {
  protocol: 'usb_fds_binary',
  time_tick_out: '1s',
  baudrate: 9600,
  apply_on_connect: true,
};

const protocolValues: readonly string[] = ['usb_fds_binary', 'usb_thcom08', 'usb_alge'];
const tickValues: readonly string[] = ['off', '0.1s', '1s', '1min'];
export const baudrates = [4800, 9600, 19200, 38400, 57600];

/** What a stored protocol settings record may hold, member by member. */
export const acceptProtocolSettings: { [K in keyof ProtocolSettings]: (v: unknown) => boolean } = {
  protocol: (v) => typeof v === 'string' && protocolValues.includes(v),
  time_tick_out: (v) => typeof v === 'string' && tickValues.includes(v),
  baudrate: (v) => typeof v === 'number' && baudrates.includes(v),
  apply_on_connect: (v) => typeof v === 'boolean',
};

/** After a connect the FDS set-up also writes the input maps and asks for read-backs; "apply now" does not. */
export type SetupPhase = 'connect' | 'apply';

interface Step {
  run(ctx: SetupContext, tick: number): Promise<void>;
  /** The journal line once every frame is written. */
  done(tick: TickOut): string;
}

interface Phase {
  alge: Step;
  thcom08: Step;
  fds_binary: Step;
  /** A protocol none of the above matches. */
  other: Step;
  failure(e: unknown): string;
}

const noSetup: Step = { run: async () => {}, done: () => 'ℹ️ Aucun setup particulier pour ce protocole.' };

const phases: Record<SetupPhase, Phase> = {
  connect: {
    alge: { run: algeSetup, done: () => '✅ ALGE: CDC + tick=100ms + synchro envoyés.' },
    thcom08: { run: thcom08Setup, done: () => '✅ THCOM08: CDC + tick=100ms + synchro envoyés.' },
    fds_binary: {
      run: fdsBinaryConnectSetup,
      done: (tick) => `✅ FDS Binary: CDC=FDS + tick=${tick} + synchro + map 1..8.`,
    },
    other: noSetup,
    failure: (e) => `⚠️ Setup après connexion: ${journalErrorText(e)}`,
  },
  apply: {
    alge: { run: algeSetup, done: () => '✅ CDC=ALGE + tick=100ms + synchro envoyés' },
    thcom08: { run: thcom08Setup, done: () => '✅ CDC=THCOM08 + tick=100ms + synchro envoyés' },
    fds_binary: { run: fdsBinaryApplySetup, done: () => '✅ CDC=FDS Binary + tick appliqué + synchro envoyés' },
    other: { run: fdsBinaryApplySetup, done: () => '✅ CDC=FDS Binary + tick appliqué + synchro envoyés' },
    failure: (e) => `⚠️ applyNow error: ${e instanceof Error ? e.message : String(e)}`,
  },
};

const families = ['alge', 'thcom08', 'fds_binary'] as const;

/**
 * Writes the set-up frames of the phase and journals what was sent, or why it stopped; never throws.
 * Resolves with the error's text when a write failed, undefined when every frame went out.
 */
export async function runDeviceSetup(
  phase: SetupPhase,
  settings: ProtocolSettings,
  ctx: SetupContext,
  report: Report,
): Promise<string | undefined> {
  const steps = phases[phase];
  const family = families.find((f) => settings.protocol.includes(`_${f}`)) ?? 'other';
  const step = steps[family];
  try {
    await step.run(ctx, tickIndex(settings.time_tick_out));
    report(step.done(settings.time_tick_out));
    return undefined;
  } catch (e) {
    report(steps.failure(e));
    return e instanceof Error ? e.message : String(e);
  }
}
