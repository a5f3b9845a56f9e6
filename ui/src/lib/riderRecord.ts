// The rider on course as Equipe's output messages describe it, and what the local clock does with it.
import { screenPace, type Pace } from './screenPace';
import { fixedHalfUp, toNumber } from './numberFormat';
import { statusCodeName } from './statusCodes';

export interface RiderRecord {
  time?: string;
  running: boolean;
  countDown: boolean;
  countDownValue?: string;
  faults?: unknown;
  totalFaults?: unknown;
  fenceFaults?: string;
  timeAdded?: unknown;
  id?: unknown;
  startNo?: unknown;
  rider?: unknown;
  horse?: unknown;
  rank?: unknown;
  isEliminated: boolean;
  isRetired: boolean;
}

export const emptyRider: RiderRecord = { running: false, countDown: false, isEliminated: false, isRetired: false };

/** What the local running clock must do after a message: re-base on a value in seconds, or stop. */
export type ClockOrder = { start: number } | 'stop';

const present = (v: unknown) => v !== undefined && v !== null;
const pick = (m: Record<string, unknown>, key: string, kept: unknown) => (present(m[key]) ? m[key] : kept);

function identity(m: Record<string, unknown>, r: RiderRecord) {
  return {
    id: pick(m, 'id', r.id),
    startNo: pick(m, 'startNo', r.startNo),
    rider: pick(m, 'rider', r.rider),
    horse: pick(m, 'horse', r.horse),
    rank: pick(m, 'rank', r.rank),
  };
}

export function applyOutput(r: RiderRecord, m: Record<string, unknown>): { record: RiderRecord; clock: ClockOrder } {
  const code = present(m.fenceFaults) ? String(m.fenceFaults) : '';
  const name = statusCodeName(code);
  if (name === 'ELI' || name === 'RET') {
    return {
      record: {
        ...r,
        ...identity(m, r),
        running: false,
        countDown: false,
        fenceFaults: name,
        isEliminated: name === 'ELI',
        isRetired: name === 'RET',
      },
      clock: 'stop',
    };
  }

  const running = Boolean(m.running);
  const countDown = Boolean(m.countDown);
  const t = present(m.time) ? toNumber(m.time) : 0;
  const c = present(m.countDownValue) ? toNumber(m.countDownValue) : undefined;
  const countingDown = countDown && !running;
  const entering = countingDown && !(r.countDown && !r.running);
  const stopped = !running && !countDown;

  let time = r.time;
  if (entering) time = undefined;
  else if (running) time = fixedHalfUp(t, 1) ?? r.time;
  else if (stopped && Number.isFinite(t)) time = fixedHalfUp(t, 2);

  let countDownValue = r.countDownValue;
  if (countingDown && c !== undefined) countDownValue = fixedHalfUp(c, 1) ?? r.countDownValue;
  else if (stopped && c !== undefined && Number.isFinite(c)) countDownValue = fixedHalfUp(c, 2);

  const record: RiderRecord = {
    ...r,
    ...identity(m, r),
    running,
    countDown,
    totalFaults: pick(m, 'totalFaults', r.totalFaults),
    timeAdded: pick(m, 'timeAdded', r.timeAdded),
    faults: present(m.faults) ? m.faults : 0,
    fenceFaults: code !== '' ? code : r.fenceFaults,
    isEliminated: false,
    // A message without a status code ends a retirement as it ends an elimination.
    isRetired: false,
    time,
    countDownValue,
  };

  let clock: ClockOrder = 'stop';
  if (countingDown) clock = c !== undefined ? { start: c } : 'stop';
  else if (running) clock = { start: t };
  return { record, clock };
}

/** One tick of the local clock, `elapsed` seconds after its base. */
export function tickRecord(r: RiderRecord, elapsed: number): RiderRecord {
  if (r.countDown) return { ...r, countDownValue: fixedHalfUp(elapsed, 1) };
  if (r.running) return { ...r, time: fixedHalfUp(elapsed, 1) };
  return r;
}

/** The local running clock: re-based by each message that starts it, ticking at the screen pace. */
export class RunningClock {
  private base = 0;
  private stopTicks: (() => void) | undefined;

  constructor(
    private readonly onTick: (elapsedSeconds: number) => void,
    private readonly pace: Pace = screenPace,
  ) {}

  get ticking(): boolean {
    return this.stopTicks !== undefined;
  }

  apply(order: ClockOrder): void {
    if (order === 'stop') this.stop();
    else this.start(order.start);
  }

  start(fromSeconds: number): void {
    this.base = Date.now() - fromSeconds * 1000;
    this.stopTicks ??= this.pace.add(() => this.onTick((Date.now() - this.base) / 1000));
  }

  stop(): void {
    this.stopTicks?.();
    this.stopTicks = undefined;
  }
}
