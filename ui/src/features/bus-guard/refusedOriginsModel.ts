// Pages from other sites that the bus refused, asked of the back end while shown, and allowing one of them.
import { invoke, type Invoke } from '../../lib/invoke';
import { Store } from '../../lib/store';

export interface RefusedOrigin {
  origin: string;
  count: number;
  lastTicks: number;
}

export interface RefusedOriginsState {
  /** Most recent first. */
  refused: RefusedOrigin[];
  /** The last allow that failed, with the back end's error text; cleared by the next allow. */
  allowFailure: { origin: string; error: string } | null;
}

/** How often the window asks which pages the bus refused. */
export const refusedPollMs = 3000;

function isRefusedOrigin(value: unknown): value is RefusedOrigin {
  if (typeof value !== 'object' || value === null) return false;
  const v = value as Record<string, unknown>;
  return typeof v.origin === 'string' && typeof v.count === 'number' && typeof v.lastTicks === 'number';
}

export class RefusedOriginsModel {
  readonly store = new Store<RefusedOriginsState>({ refused: [], allowFailure: null });
  private readonly call: Invoke;

  constructor(deps: { call?: Invoke } = {}) {
    this.call = deps.call ?? invoke;
  }

  /** Asks at once, then every period, until the returned stop is called. */
  poll(every = refusedPollMs): () => void {
    void this.refresh();
    const timer = setInterval(() => void this.refresh(), every);
    return () => clearInterval(timer);
  }

  /** An answer of another shape gives none; an entry of another shape is left out. */
  async refresh(): Promise<void> {
    let answer: unknown;
    try {
      answer = await this.call<unknown>('bus_refused_origins');
    } catch {
      // The back end is unreachable: the connection card already says so.
      return;
    }
    this.store.set({ refused: Array.isArray(answer) ? answer.filter(isRefusedOrigin) : [] });
  }

  /** Adds the origin to the saved allow-list, then asks again. */
  async allow(origin: string): Promise<void> {
    this.store.set({ allowFailure: null });
    try {
      await this.call('bus_allow_origin', { origin });
    } catch (e) {
      this.store.set({ allowFailure: { origin, error: String(e) } });
      return;
    }
    await this.refresh();
  }
}
