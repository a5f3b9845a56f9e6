// The scoreboard window's state: output, runningTime and panelControl messages, its local clock and its texts.
import { fixedHalfUp, toNumber } from '../../lib/numberFormat';
import { startClean } from '../../lib/riderChange';
import { statusCodeName } from '../../lib/statusCodes';
import { penaltyBesideStatus, timeBox, type TimeBox } from '../../lib/timeBox';
import { Store } from '../../lib/store';

export const scoreboardModes = ['timekeeping', 'daytime', 'blank'] as const;
export type ScoreboardMode = (typeof scoreboardModes)[number];

export interface ScoreboardState {
  linkOpen: boolean;
  mode: ScoreboardMode;
  timeText?: string;
  countDownText: string;
  running: boolean;
  countingDown: boolean;
  faults?: unknown;
  totalFaults?: unknown;
  fenceFaults?: unknown;
  rank?: unknown;
  id?: unknown;
  startNo?: unknown;
  rider?: unknown;
  horse?: unknown;
  eliminated: boolean;
  daytime: string;
}

export const initialScoreboard = (): ScoreboardState => ({
  linkOpen: false,
  mode: 'timekeeping',
  countDownText: '0.0',
  running: false,
  countingDown: false,
  eliminated: false,
  daytime: '',
});

export const defaultCountDownSeconds = 45;

/** Rounded half up to k decimals; "0.0" / "0.00" for a value that is not a number; never "-0.". */
export function scoreboardNumber(x: number, k: 1 | 2): string {
  const text = fixedHalfUp(x, k) ?? (0).toFixed(k);
  return text.startsWith('-0.') ? text.slice(1) : text;
}

const present = (v: unknown) => v !== undefined && v !== null;
const statusFaults = new Set(['999', '666', '777']);

export function penaltyText(s: ScoreboardState): string {
  const code = statusCodeName(s.fenceFaults);
  if (s.eliminated && !s.countingDown && code) return penaltyBesideStatus;
  if (s.countingDown) return '0';
  if (present(s.totalFaults) && present(s.faults)) {
    const total = String(s.totalFaults);
    const faults = String(s.faults);
    return total === faults ? total : `${total} (${faults})`;
  }
  if (present(s.totalFaults)) return String(s.totalFaults);
  if (statusFaults.has(String(s.faults))) return '0';
  return String(s.faults ?? 0);
}

export function timeBoxOf(s: ScoreboardState): TimeBox {
  const clock = s.countingDown ? s.countDownText : (s.timeText ?? (s.running ? '0.0' : '0.00'));
  return timeBox(clock, s.countingDown, s.eliminated ? statusCodeName(s.fenceFaults) : undefined);
}

export const timeText = (s: ScoreboardState): string => timeBoxOf(s).text;

/** The rank, or "—" when there is none or it is 999. */
export function rankText(s: ScoreboardState): string {
  return !present(s.rank) || String(s.rank) === '999' ? '—' : String(s.rank);
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

export class ScoreboardModel {
  readonly store = new Store<ScoreboardState>(initialScoreboard());
  private timer: ReturnType<typeof setInterval> | undefined;
  private runBase = 0;
  private countDownStart = 0;
  private countDownLength = defaultCountDownSeconds;

  setLinkOpen(open: boolean): void {
    if (!open) this.stopClock();
    this.store.set({ linkOpen: open });
  }

  /** Handles one bus message; anything it does not know is ignored. */
  handleMessage(value: unknown): void {
    if (!isObject(value)) return;
    const p = value.payload;
    if (!isObject(p)) return;
    switch (value.type) {
      case 'runningTime':
        if (typeof p.time === 'string' && typeof p.ticks === 'number') this.store.set({ daytime: p.time.slice(0, 8) });
        break;
      case 'panelControl':
        if ((scoreboardModes as readonly unknown[]).includes(p.mode))
          this.store.set({ mode: p.mode as ScoreboardMode });
        break;
      case 'output':
        this.applyOutput(p);
        break;
    }
  }

  applyOutput(payload: Record<string, unknown>): void {
    const m = Object.fromEntries(Object.entries(payload).filter(([, v]) => v !== null));
    const s = startClean(this.store.get(), m);
    const fenceFaults = m.fenceFaults;
    const patch: Partial<ScoreboardState> = {
      id: 'id' in m ? m.id : s.id,
      startNo: 'startNo' in m ? m.startNo : s.startNo,
      rider: 'rider' in m ? m.rider : s.rider,
      horse: 'horse' in m ? m.horse : s.horse,
      rank: 'rank' in m ? m.rank : s.rank,
      fenceFaults,
      eliminated: statusCodeName(fenceFaults) !== undefined,
      faults: m.faults ?? 0,
      totalFaults: m.totalFaults,
    };
    const t = 'time' in m ? toNumber(m.time) : 0;
    const c = 'countDownValue' in m ? toNumber(m.countDownValue) : undefined;
    const now = Date.now();

    if (m.countDown && !m.running) {
      this.countDownLength = c !== undefined && c > 1 ? c : defaultCountDownSeconds;
      this.countDownStart = now;
      this.store.set({
        ...patch,
        countingDown: true,
        running: false,
        countDownText: scoreboardNumber(this.countDownLength, 1),
      });
      this.ensureTicking();
    } else if (m.running) {
      this.runBase = now - t * 1000;
      this.store.set({ ...patch, running: true, countingDown: false, timeText: scoreboardNumber(t, 1) });
      this.ensureTicking();
    } else {
      this.store.set({
        ...patch,
        running: false,
        countingDown: false,
        timeText: scoreboardNumber(t, 2),
        ...(c !== undefined ? { countDownText: scoreboardNumber(Math.max(c, 0), 2) } : {}),
      });
      this.stopClock();
    }
  }

  private ensureTicking(): void {
    if (this.timer === undefined) this.timer = setInterval(() => this.tick(), 100);
  }

  private tick(): void {
    const s = this.store.get();
    const now = Date.now();
    if (s.countingDown) {
      const left = Math.max(0, this.countDownLength - (now - this.countDownStart) / 1000);
      this.store.set({ countDownText: scoreboardNumber(left, 1) });
    }
    if (s.running) this.store.set({ timeText: scoreboardNumber((now - this.runBase) / 1000, 1) });
    if (!s.countingDown && !s.running) this.stopClock();
  }

  stopClock(): void {
    if (this.timer !== undefined) clearInterval(this.timer);
    this.timer = undefined;
  }
}
