// Pages from other sites that the bus refused, asked of the back end while shown; allowing one of them,
// and the sites allowed so far, with revoking the ones the allow-list file holds.
import { ignoreAlert, type RaiseAlert } from '../../lib/alerts';
import { errorText } from '../../lib/errorText';
import { invoke, type Invoke } from '../../lib/invoke';
import { Store } from '../../lib/store';

export interface RefusedOrigin {
  origin: string;
  count: number;
  lastTicks: number;
}

export interface AllowedOrigin {
  origin: string;
  /** In the saved allow-list, which Revoke edits; else given on the command line, which the window cannot change. */
  saved: boolean;
}

export interface RefusedOriginsState {
  /** Most recent first. */
  refused: RefusedOrigin[];
  /** The refusal each dismissed origin had when dismissed: a later refusal shows it again. */
  dismissed: Record<string, RefusedOrigin>;
  /** The last allow that failed, with the back end's error text; cleared by the next allow. */
  allowFailure: { origin: string; error: string } | null;
  allowed: AllowedOrigin[];
  /** The last revoke that failed; cleared by the next revoke. */
  revokeFailure: { origin: string; error: string } | null;
}

/** How often the window asks which pages the bus refused. */
export const refusedPollMs = 3000;

function isRefusedOrigin(value: unknown): value is RefusedOrigin {
  if (typeof value !== 'object' || value === null) return false;
  const v = value as Record<string, unknown>;
  return typeof v.origin === 'string' && typeof v.count === 'number' && typeof v.lastTicks === 'number';
}

function isAllowedOrigin(value: unknown): value is AllowedOrigin {
  if (typeof value !== 'object' || value === null) return false;
  const v = value as Record<string, unknown>;
  return typeof v.origin === 'string' && typeof v.saved === 'boolean';
}

/** The refusals to show: an origin dismissed stays hidden until it is refused again. */
export function shownRefusals(
  refused: readonly RefusedOrigin[],
  dismissed: Readonly<Record<string, RefusedOrigin>>,
): RefusedOrigin[] {
  return refused.filter((r) => {
    const d = dismissed[r.origin];
    return d === undefined || d.count !== r.count || d.lastTicks !== r.lastTicks;
  });
}

export class RefusedOriginsModel {
  readonly store = new Store<RefusedOriginsState>({
    refused: [],
    dismissed: {},
    allowFailure: null,
    allowed: [],
    revokeFailure: null,
  });
  private readonly call: Invoke;
  private readonly alert: RaiseAlert;

  constructor(deps: { call?: Invoke; alert?: RaiseAlert } = {}) {
    this.call = deps.call ?? invoke;
    this.alert = deps.alert ?? ignoreAlert;
  }

  /** Asks at once, then every period, until the returned stop is called. */
  poll(every = refusedPollMs): () => void {
    const ask = () => {
      void this.refresh();
      void this.refreshAllowed();
    };
    ask();
    const timer = setInterval(ask, every);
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

  async refreshAllowed(): Promise<void> {
    let answer: unknown;
    try {
      answer = await this.call<unknown>('allowed_origins');
    } catch {
      return;
    }
    this.store.set({ allowed: Array.isArray(answer) ? answer.filter(isAllowedOrigin) : [] });
  }

  /** Hides the refusal without allowing the site. */
  dismiss(origin: string): void {
    const r = this.store.get().refused.find((x) => x.origin === origin);
    if (r) this.store.set((s) => ({ dismissed: { ...s.dismissed, [origin]: r } }));
  }

  /** Adds the origin to the saved allow-list, says so, then asks again. */
  async allow(origin: string): Promise<void> {
    this.store.set({ allowFailure: null });
    try {
      await this.call('bus_allow_origin', { origin });
    } catch (e) {
      this.store.set({ allowFailure: { origin, error: errorText(e) } });
      return;
    }
    this.alert({ key: 'siteAllowed', values: { origin }, variant: 'info' });
    await this.refresh();
    await this.refreshAllowed();
  }

  /** Takes the origin off the saved allow-list. */
  async revoke(origin: string): Promise<void> {
    this.store.set({ revokeFailure: null });
    try {
      await this.call('revoke_origin', { origin });
    } catch (e) {
      this.store.set({ revokeFailure: { origin, error: errorText(e) } });
      return;
    }
    this.alert({ key: 'siteRevoked', values: { origin }, variant: 'info' });
    await this.refreshAllowed();
  }
}
