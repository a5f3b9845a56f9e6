// Short sounds for the timekeeper who is not looking: a tick per impulse, a falling three-tone call when an
// outage starts. Off unless switched on; the choice is kept in web storage.
import { prefKeys, readStored, writeFlag } from './prefs';
import { Store } from './store';

interface Note {
  hz: number;
  /** Start and length in seconds from the call. */
  at: number;
  length: number;
}

const impulseNotes: Note[] = [{ hz: 1320, at: 0, length: 0.07 }];
const outageNotes: Note[] = [
  { hz: 660, at: 0, length: 0.18 },
  { hz: 440, at: 0.22, length: 0.18 },
  { hz: 330, at: 0.44, length: 0.3 },
];

/** The part of Web Audio these sounds use, so tests can stand in for it. */
export type SoundContext = Pick<
  AudioContext,
  'currentTime' | 'destination' | 'state' | 'createOscillator' | 'createGain' | 'resume'
>;

function webAudio(): SoundContext | null {
  const Ctor = typeof window === 'undefined' ? undefined : window.AudioContext;
  return Ctor ? new Ctor() : null;
}

export interface SoundsState {
  on: boolean;
}

export class Sounds {
  readonly store: Store<SoundsState>;
  private context: SoundContext | null = null;
  private readonly storage: Storage;
  private readonly makeContext: () => SoundContext | null;

  constructor(deps: { storage: Storage; makeContext?: () => SoundContext | null }) {
    this.storage = deps.storage;
    this.makeContext = deps.makeContext ?? webAudio;
    this.store = new Store<SoundsState>({ on: readStored(this.storage, prefKeys.sounds) === '1' });
  }

  setOn(on: boolean): void {
    writeFlag(this.storage, prefKeys.sounds, on);
    this.store.set({ on });
    // Called from the switch's click: a browser lets audio start only from a gesture.
    if (on) this.ready();
  }

  impulse = (): void => this.play(impulseNotes);

  outage = (): void => this.play(outageNotes);

  private ready(): SoundContext | null {
    try {
      this.context ??= this.makeContext();
      if (this.context?.state === 'suspended') void this.context.resume().catch(() => undefined);
    } catch (e) {
      console.debug('no Web Audio', e);
      this.context = null;
    }
    return this.context;
  }

  private play(notes: Note[]): void {
    if (!this.store.get().on) return;
    const ctx = this.ready();
    if (!ctx) return;
    const t0 = ctx.currentTime;
    for (const n of notes) {
      const osc = ctx.createOscillator();
      const gain = ctx.createGain();
      osc.frequency.value = n.hz;
      // A short rise and fall, so the note does not click.
      gain.gain.setValueAtTime(0, t0 + n.at);
      gain.gain.linearRampToValueAtTime(0.25, t0 + n.at + 0.005);
      gain.gain.linearRampToValueAtTime(0, t0 + n.at + n.length);
      osc.connect(gain).connect(ctx.destination);
      osc.start(t0 + n.at);
      osc.stop(t0 + n.at + n.length + 0.02);
    }
  }
}
