// The recorded passages, re-read while the dialog is open, and the start-to-finish calculator's fields.
import { ignoreAlert, ignoreResolve, type RaiseAlert, type ResolveAlert } from '../../lib/alerts';
import { downloadText } from '../../lib/download';
import { invoke, type Invoke } from '../../lib/invoke';
import { errorText, journalErrorText } from '../../lib/errorText';
import type { Report } from '../../lib/journal';
import { csvFileName, passagesCsv, type PassageRow } from '../../lib/passagesCsv';
import { Store } from '../../lib/store';

export interface LogEntry {
  type: 'PulseRow' | 'Activation' | string;
  payload: Record<string, unknown>;
}

export interface PassagesLogState {
  eventLog: LogEntry[];
  logOpen: boolean;
  calcStart: string;
  calcFinish: string;
  calcDiff: string | null;
}

export type CalcFields = Partial<Pick<PassagesLogState, 'calcStart' | 'calcFinish' | 'calcDiff'>>;

export class PassagesLogModel {
  readonly store = new Store<PassagesLogState>({
    eventLog: [],
    logOpen: false,
    calcStart: '',
    calcFinish: '',
    calcDiff: null,
  });
  private logPoll: ReturnType<typeof setInterval> | undefined;
  private readonly call: Invoke;
  private readonly report: Report;
  private readonly alert: RaiseAlert;
  private readonly resolveAlert: ResolveAlert;
  private readonly saveFile: (name: string, text: string) => void;
  /** Whether a passage was a test impulse: the event log cannot say, the window's own record can. */
  readonly isTest: (row: { timeTicks?: unknown; node?: unknown }) => boolean;

  constructor(deps: {
    report: Report;
    call?: Invoke;
    alert?: RaiseAlert;
    resolveAlert?: ResolveAlert;
    saveFile?: (name: string, text: string) => void;
    isTest?: (row: { timeTicks?: unknown; node?: unknown }) => boolean;
  }) {
    this.call = deps.call ?? invoke;
    this.report = deps.report;
    this.alert = deps.alert ?? ignoreAlert;
    this.resolveAlert = deps.resolveAlert ?? ignoreResolve;
    this.saveFile = deps.saveFile ?? downloadText;
    this.isTest = deps.isTest ?? (() => false);
  }

  /** The recorded passages as a CSV file: time, line, rider, horse, competition. */
  exportCsv(now = new Date()): void {
    const rows = this.store
      .get()
      .eventLog.filter((e) => e.type === 'PulseRow')
      .map((e) => e.payload as PassageRow);
    try {
      this.saveFile(csvFileName(now), passagesCsv(rows));
      this.resolveAlert('exportFailed');
    } catch (e) {
      this.alert({ key: 'exportFailed', values: { error: errorText(e) } });
    }
  }

  async openLog(): Promise<void> {
    try {
      const entries = await this.call<LogEntry[]>('get_event_log');
      this.store.set({ eventLog: Array.isArray(entries) ? entries : [], logOpen: true });
      this.resolveAlert('passagesLogFailed');
    } catch (e) {
      this.report(`⚠️ get_event_log error: ${journalErrorText(e)}`);
      this.alert({ key: 'passagesLogFailed', values: { error: errorText(e) } });
      return;
    }
    this.stopLogPolling();
    void this.pollLog();
    this.logPoll = setInterval(() => void this.pollLog(), 500);
  }

  private async pollLog(): Promise<void> {
    try {
      const entries = await this.call<LogEntry[]>('get_event_log');
      this.store.set({ eventLog: Array.isArray(entries) ? entries : [] });
    } catch (e) {
      console.warn('get_event_log failed', e);
    }
  }

  private stopLogPolling(): void {
    if (this.logPoll !== undefined) clearInterval(this.logPoll);
    this.logPoll = undefined;
  }

  closeLog(): void {
    this.stopLogPolling();
    this.store.set({ logOpen: false });
  }

  async clearLog(): Promise<void> {
    try {
      await this.call('clear_event_log');
    } catch (e) {
      // The log is still there: showing it emptied would report a failure as success.
      console.warn('clear_event_log failed', e);
      this.alert({ key: 'clearFailed', values: { error: errorText(e) } });
      return;
    }
    this.resolveAlert('clearFailed');
    this.store.set({ eventLog: [], calcStart: '', calcFinish: '', calcDiff: null });
  }

  setCalc(patch: CalcFields): void {
    this.store.set({ calcDiff: null, ...patch });
  }
}
