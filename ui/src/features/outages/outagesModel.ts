// Outages of the device, the bus and the competition software: the back end's history, asked once a
// second, and the window's own bus link, which only the window can see and reports when it is back.
import { linkGraceMs } from '../../hooks/useLinkLost';
import { ignoreAlert, ignoreResolve, type RaiseAlert, type ResolveAlert } from '../../lib/alerts';
import { downloadText } from '../../lib/download';
import { errorText } from '../../lib/errorText';
import { invoke, type Invoke } from '../../lib/invoke';
import { Store } from '../../lib/store';
import {
  busOutageToReport,
  clockText,
  historyRows,
  outagesCsv,
  outagesFileName,
  parseOutages,
  type BusOutage,
  type Outage,
  type OutageCause,
} from './outageHistory';

export interface OutagesState {
  /** The back end's history, newest first. */
  recorded: Outage[];
  /** Bus outages this window saw that the back end has not recorded. */
  unsaved: Outage[];
  /** The window's bus link is down past the grace, since then; null while it is up or within the grace. */
  linkDownSinceMs: number | null;
  historyOpen: boolean;
}

export const outagePollMs = 1000;
/** A report the back end refused is tried once more after this long. */
export const reportRetryMs = 5000;

export class OutagesModel {
  readonly store = new Store<OutagesState>({ recorded: [], unsaved: [], linkDownSinceMs: null, historyOpen: false });
  private readonly call: Invoke;
  private readonly alert: RaiseAlert;
  private readonly resolveAlert: ResolveAlert;
  private readonly now: () => number;
  private readonly saveFile: (name: string, text: string) => void;
  private readonly startedListeners = new Set<(cause: OutageCause) => void>();
  /** The ongoing outages already known; null until the first answer, whose outages began unwatched. */
  private knownOngoing: Set<number> | null = null;
  private pollTimer: ReturnType<typeof setInterval> | undefined;
  private pollPending = false;
  /** When the link went down (or the window started without it); null while it is up. */
  private linkDownAtMs: number | null = null;
  private graceTimer: ReturnType<typeof setTimeout> | undefined;
  private nextLocalId = -1;

  constructor(
    deps: {
      call?: Invoke;
      alert?: RaiseAlert;
      resolveAlert?: ResolveAlert;
      now?: () => number;
      saveFile?: (name: string, text: string) => void;
    } = {},
  ) {
    this.call = deps.call ?? invoke;
    this.alert = deps.alert ?? ignoreAlert;
    this.resolveAlert = deps.resolveAlert ?? ignoreResolve;
    this.now = deps.now ?? Date.now;
    this.saveFile = deps.saveFile ?? downloadText;
  }

  /** Called with the cause of every outage that begins while the window watches. */
  onOutageStarted(listener: (cause: OutageCause) => void): () => void {
    this.startedListeners.add(listener);
    return () => this.startedListeners.delete(listener);
  }

  private started(cause: OutageCause): void {
    for (const l of this.startedListeners) l(cause);
  }

  /** Starts asking for the history; the window has no bus link yet, which counts from now. */
  start(): void {
    if (this.pollTimer !== undefined) return;
    this.linkDown();
    void this.refresh();
    this.pollTimer = setInterval(() => void this.refresh(), outagePollMs);
  }

  stop(): void {
    if (this.pollTimer !== undefined) clearInterval(this.pollTimer);
    this.pollTimer = undefined;
    if (this.graceTimer !== undefined) clearTimeout(this.graceTimer);
    this.graceTimer = undefined;
  }

  async refresh(): Promise<void> {
    if (this.pollPending) return;
    this.pollPending = true;
    let answer: unknown;
    try {
      answer = await this.call<unknown>('outage_history');
    } catch (e) {
      // The back end is out of reach: the link's own alarm says so; the last history stays shown.
      console.debug('outage_history failed', e);
      return;
    } finally {
      this.pollPending = false;
    }
    const recorded = parseOutages(answer);
    const ongoing = recorded.filter((r) => r.endMs === null);
    if (this.knownOngoing !== null) {
      for (const o of ongoing) if (!this.knownOngoing.has(o.id)) this.started(o.cause);
    }
    this.knownOngoing = new Set(ongoing.map((o) => o.id));
    this.store.set({ recorded });
  }

  /** The window's bus link closed: past the grace it is an outage, shown at once. */
  linkDown(): void {
    if (this.linkDownAtMs !== null) return;
    const at = this.now();
    this.linkDownAtMs = at;
    this.graceTimer = setTimeout(() => {
      this.graceTimer = undefined;
      this.store.set({ linkDownSinceMs: at });
      this.started('bus');
    }, linkGraceMs);
  }

  /** The window's bus link is back: an outage that lasted past the grace goes to the back end's history. */
  linkUp(): void {
    if (this.graceTimer !== undefined) clearTimeout(this.graceTimer);
    this.graceTimer = undefined;
    const outage = busOutageToReport(this.linkDownAtMs, this.now(), linkGraceMs);
    this.linkDownAtMs = null;
    this.store.set({ linkDownSinceMs: null });
    if (outage) void this.report(outage);
  }

  /** Records the outage; a refusal is tried once more later, and a second one is said, never dropped. */
  private async report(outage: BusOutage): Promise<void> {
    const local: Outage = { ...outage, id: this.nextLocalId--, detail: '', unsaved: true };
    this.store.set((s) => ({ unsaved: [...s.unsaved, local] }));
    const send = () =>
      this.call('record_outage', { cause: outage.cause, startMs: outage.startMs, endMs: outage.endMs });
    const recorded = async () => {
      this.store.set((s) => ({ unsaved: s.unsaved.filter((o) => o !== local) }));
      await this.refresh();
    };
    try {
      await send();
      await recorded();
      return;
    } catch (e) {
      console.warn('record_outage failed, trying again later', e);
    }
    await new Promise((r) => setTimeout(r, reportRetryMs));
    try {
      await send();
      await recorded();
    } catch (e) {
      this.alert({
        key: 'outageNotRecorded',
        values: { start: clockText(outage.startMs), end: clockText(outage.endMs), error: errorText(e) },
      });
    }
  }

  /** The history the dialog shows and exports: the back end's and this window's unrecorded outages. */
  rows(): Outage[] {
    const { recorded, unsaved, linkDownSinceMs } = this.store.get();
    return historyRows(recorded, unsaved, linkDownSinceMs);
  }

  openHistory(): void {
    this.store.set({ historyOpen: true });
    void this.refresh();
  }

  closeHistory(): void {
    this.store.set({ historyOpen: false });
  }

  exportCsv(now = new Date()): void {
    try {
      this.saveFile(outagesFileName(now), outagesCsv(this.rows()));
      this.resolveAlert('exportFailed');
    } catch (e) {
      this.alert({ key: 'exportFailed', values: { error: errorText(e) } });
    }
  }

  /** Empties the history, the window's unrecorded outages with it; a refusal keeps it and says so. */
  async clear(): Promise<void> {
    try {
      await this.call('clear_outage_history');
    } catch (e) {
      this.alert({ key: 'outagesClearFailed', values: { error: errorText(e) } });
      return;
    }
    this.resolveAlert('outagesClearFailed');
    this.store.set({ unsaved: [] });
    await this.refresh();
  }
}
