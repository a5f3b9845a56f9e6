// Paces screen updates of values that change faster than anyone can read them. Everything that
// follows one pace runs in the same timer task, so its changes land together in one repaint.
import type { ReadableStore } from './store';

/**
 * Period of the screen updates of running clocks and times: the rider card shows tenths, and the
 * bar's thousandths cannot be read at 60 updates a second anyway. Each update costs the page a
 * repaint (style, layout, paint, commit); following 100 running times a second repaint by repaint
 * took a fifth of a core.
 */
export const screenPaceMs = 100;

/** One periodic timer shared by its listeners; it runs only while it has some. */
export class Pace {
  private readonly listeners = new Set<{ tick: () => void }>();
  private timer: ReturnType<typeof setInterval> | undefined;

  constructor(readonly periodMs: number) {}

  /** Calls `tick` at every period of the shared timer until the returned stop is called. */
  add(tick: () => void): () => void {
    const entry = { tick };
    this.listeners.add(entry);
    this.timer ??= setInterval(() => this.run(), this.periodMs);
    return () => {
      if (!this.listeners.delete(entry) || this.listeners.size > 0) return;
      clearInterval(this.timer);
      this.timer = undefined;
    };
  }

  private run(): void {
    // A listener may stop another during the tick: a stopped one is not called any more.
    for (const entry of [...this.listeners]) if (this.listeners.has(entry)) entry.tick();
  }
}

export const screenPace = new Pace(screenPaceMs);

/**
 * Calls `apply` with the latest state at the next tick of `pace` after any number of changes of
 * `store`, so the last value always lands; nothing is called without a change. Returns the unsubscribe.
 */
export function followAtPace<T>(
  store: ReadableStore<T>,
  apply: (state: T) => void,
  pace: Pace = screenPace,
): () => void {
  let changed = false;
  let stopTicks: (() => void) | undefined;
  const tick = () => {
    if (changed) {
      changed = false;
      apply(store.get());
      return;
    }
    // A quiet period: leave the timer until the next change.
    stopTicks?.();
    stopTicks = undefined;
  };
  const unsubscribe = store.subscribe(() => {
    changed = true;
    stopTicks ??= pace.add(tick);
  });
  return () => {
    unsubscribe();
    stopTicks?.();
    stopTicks = undefined;
  };
}
