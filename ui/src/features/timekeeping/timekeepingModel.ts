// The Timekeeping page's state: Equipe's output messages merged in, a local clock between them, and the shown texts.
import { fixedHalfUp } from '../../lib/numberFormat';
import { isNewRider, startClean } from '../../lib/riderChange';
import { statusCodeName } from '../../lib/statusCodes';
import { penaltyBesideStatus, timeBox, type TimeBox } from '../../lib/timeBox';
import { Store } from '../../lib/store';

export interface TimekeepingState {
  connected: boolean;
  time?: unknown;
  previousTime?: unknown;
  running: unknown;
  countDown: unknown;
  countDownDiff?: unknown;
  countDownValue?: unknown;
  waiting: unknown;
  faults?: unknown;
  totalFaults?: unknown;
  fenceFaults?: unknown;
  timeFaults?: unknown;
  timeAdded?: unknown;
  id?: unknown;
  startNo?: unknown;
  rider?: unknown;
  horse?: unknown;
  round: unknown;
  phase: unknown;
  timeToBeatDiff?: unknown;
  timeToBeatTime?: unknown;
  timekeepingOutputId?: unknown;
  rank?: unknown;
  isEliminated: boolean;
  /** Every other field of a payload lands here too. */
  [field: string]: unknown;
}

export const initialTimekeeping = (): TimekeepingState => ({
  connected: false,
  running: false,
  countDown: false,
  waiting: false,
  round: 1,
  phase: 1,
  isEliminated: false,
});

/** Rounded half up to k decimals; none for a value that is not a finite number. */
export const timekeepingNumber = (x: number, k: number): string | undefined => fixedHalfUp(x, k);

/** A number, or 0 when the value does not read as one. */
const numberOr0 = (v: unknown): number => {
  const n = Number(v);
  return Number.isNaN(n) ? 0 : n;
};

const statusFaults = new Set(['999', '666', '777']);

function fenceFaultCode(s: TimekeepingState): string | undefined {
  return statusCodeName(s.fenceFaults ?? '');
}

export function penaltyText(s: TimekeepingState): string {
  const code = fenceFaultCode(s);
  if (s.isEliminated && s.countDown !== true && code) return penaltyBesideStatus;
  if (statusFaults.has(String(s.faults))) return '0';
  if (s.totalFaults !== undefined && s.totalFaults !== null) return String(s.totalFaults);
  if (s.countDown === true) return '0';
  return String(s.faults ?? 0);
}

function clockText(s: TimekeepingState): string {
  if (s.countDown === true)
    return s.countDownValue === undefined || s.countDownValue === null ? '0.0' : String(s.countDownValue);
  if (s.time !== undefined && s.time !== null && s.time !== '') return String(s.time);
  return s.running ? '0.0' : '0.00';
}

export function timeBoxOf(s: TimekeepingState): TimeBox {
  return timeBox(clockText(s), s.countDown === true, s.isEliminated ? fenceFaultCode(s) : undefined);
}

export const timeText = (s: TimekeepingState): string => timeBoxOf(s).text;

/** A rank, " - " for 999 or a rank that came as null; nothing before any rank arrived. */
export function rankText(s: TimekeepingState): string {
  if (!('rank' in s) || s.rank === undefined) return '';
  if (s.rank === null || String(s.rank) === '999') return ' - ';
  return String(s.rank);
}

export class TimekeepingModel {
  readonly store = new Store<TimekeepingState>(initialTimekeeping());
  private timer: ReturnType<typeof setInterval> | undefined;
  private startTick = 0;

  /** A dropped link stops the clock where it was: a count that goes on without the bus would be made up. */
  setConnected(connected: boolean): void {
    if (!connected) this.stop();
    this.store.set({ connected });
  }

  applyOutput(payload: Record<string, unknown>): void {
    const m: Record<string, unknown> = { ...payload };
    const newRider = isNewRider(this.store.get(), m);
    const state = startClean(this.store.get(), m);
    const isEliminated = statusCodeName(m.fenceFaults ?? '') !== undefined;
    m.faults = m.faults || 0;
    if (m.timeAdded === undefined || m.timeAdded === null || m.timeAdded === '') m.timeAdded = undefined;
    if ('countDownValue' in m && m.countDownValue) m.countDownValue = Number(m.countDownValue);

    if (m.countDown && !m.running) {
      // A null value counts as 0; a missing one leaves the clock without a base, so it shows "0.0".
      const seconds = m.countDownValue === null ? 0 : Number(m.countDownValue);
      this.start(Date.now() - seconds * 1000);
    } else if (m.running) {
      this.start(Date.now() - Number(m.time) * 1000);
    } else {
      // Once counting down, a stopped message of the same rider freezes the count-down display rather than the
      // time; a result code or the next rider ends the count-down.
      if (state.countDown && !m.countDown) m.countDown = !isEliminated && !newRider;
      m.time = timekeepingNumber(numberOr0(m.time), 2);
      m.countDownValue = timekeepingNumber(numberOr0(m.countDownValue), 2);
      this.stop();
    }
    this.store.set({ ...state, ...m, isEliminated });
  }

  private start(base: number): void {
    this.startTick = base;
    if (this.timer === undefined) this.timer = setInterval(() => this.tick(), 100);
  }

  private tick(): void {
    const e = (Date.now() - this.startTick) / 1000;
    const s = this.store.get();
    if (s.countDown) this.store.set({ countDownValue: timekeepingNumber(e, 1) });
    else if (s.running) this.store.set({ time: timekeepingNumber(e, 1) });
  }

  stop(): void {
    if (this.timer !== undefined) clearInterval(this.timer);
    this.timer = undefined;
  }
}
