// Text frames for the FDS MLED and TAG Modulo LED panels; each builder resends only changed lines.
import { statusCodeName } from './statusCodes';

export type PanelMode = 'timekeeping' | 'daytime' | 'blank';
export type Brightness = '1' | '2' | '3';

/** What a build reads: the rider record, the time of day and the panel's own choices. */
export interface PanelData {
  mode: PanelMode;
  daytime?: string;
  highResolution: boolean;
  running: boolean;
  countDown: boolean;
  countDownValue?: unknown;
  time?: unknown;
  timeAdded?: unknown;
  startNo?: unknown;
  rider: string;
  horse: string;
  rank?: unknown;
  faults?: unknown;
  totalFaults?: unknown;
  brightness?: Brightness;
}

const STX = '\x02';
const LF = '\n';

const present = (v: unknown) => v !== undefined && v !== null;
const text = (v: unknown) => (present(v) ? String(v) : '');

/** Line 8 carries the time of day in mode "daytime"; every other line is blank outside "timekeeping". */
function idleLines(data: PanelData): [number, string][] {
  const lines: [number, string][] = [];
  for (let n = 1; n <= 9; n++) lines.push([n, n === 8 && data.mode === 'daytime' ? text(data.daytime) : '']);
  return lines;
}

/** The memory of what each line last showed, since the last connect. */
class LineMemory {
  private readonly sent = new Map<number, string>();

  /** True when the line must be sent; remembers the text either way. */
  changed(line: number, value: string): boolean {
    const differs = this.sent.get(line) !== value;
    this.sent.set(line, value);
    return differs;
  }

  clear(): void {
    this.sent.clear();
  }
}

export class MledBuilder {
  private readonly memory = new LineMemory();

  connect(): void {
    this.memory.clear();
  }

  /** The frames that leave the panel dark, so the public display never freezes on a stale value. */
  disconnect(): string[] {
    this.memory.clear();
    const frames: string[] = [];
    for (let n = 1; n <= 9; n++) frames.push(`${STX}${n} ${LF}`);
    return frames;
  }

  /** "0" during a count-down; else the total, with the round's faults in brackets when they differ. */
  formatFaults(data: Pick<PanelData, 'countDown' | 'faults' | 'totalFaults'>): string {
    if (data.countDown) return '0';
    const { faults, totalFaults } = data;
    if (present(totalFaults) && present(faults) && String(totalFaults) !== String(faults)) {
      return `${String(totalFaults)} (${String(faults)})`;
    }
    return present(totalFaults) ? String(totalFaults) : text(faults);
  }

  buildFrames(data: PanelData): string[] {
    const lines: [number, string][] =
      data.mode === 'timekeeping'
        ? [
            [1, text(data.countDown ? data.countDownValue : data.time)],
            [2, this.formatFaults(data)],
            [3, text(data.startNo)],
            [4, text(data.timeAdded)],
            [6, data.rider ?? ''],
            [7, String(data.rank) === '999' ? '' : text(data.rank)],
            [8, ''],
            [9, ''],
          ]
        : idleLines(data);
    return lines.filter(([n, t]) => this.memory.changed(n, t)).map(([n, t]) => `${STX}${n} ${t}${LF}`);
  }
}

export class ModuloBuilder {
  private readonly memory = new LineMemory();
  private scroll = 0;
  private tick = 0;
  private bright: string = '3';

  connect(): void {
    this.memory.clear();
    this.scroll = 0;
    this.tick = 0;
  }

  /** Blank text over both lines at their full widths, so nothing of the last rider stays lit. */
  disconnect(): string[] {
    this.memory.clear();
    return [this.frame(1, ''.padEnd(20)), this.frame(2, ''.padEnd(30))];
  }

  setBrightness(value?: string): void {
    this.bright = value || '3';
  }

  private frame(line: number, value: string): string {
    return `${STX}${line}${this.bright}${value}${LF}`;
  }

  buildFrames(data: PanelData): string[] {
    if (data.mode !== 'timekeeping') {
      return idleLines(data)
        .filter(([n, t]) => this.memory.changed(n, t))
        .map(([n, t]) => this.frame(n, t));
    }
    const frames: string[] = [];

    // Line 1 moves one character every ten builds, so its pace follows the build rate.
    const scrollText = `${text(data.startNo)} ${(data.rider ?? '').padEnd(30)}`;
    if (this.tick % 10 === 0) {
      const line1 = scrollText.slice(this.scroll, this.scroll + 20);
      this.memory.changed(1, line1);
      frames.push(this.frame(1, line1));
      this.scroll += 1;
      if (this.scroll > Math.max(0, scrollText.length - 20)) this.scroll = 0;
    }
    this.tick += 1;

    const t = text(data.countDown ? data.countDownValue : data.time);
    const code = data.countDown ? undefined : statusCodeName(data.faults);
    const f = data.countDown ? '0' : (code ?? text(present(data.totalFaults) ? data.totalFaults : data.faults));
    const line2 = code !== undefined ? f.padEnd(30) : `${f} ${t}`.padEnd(30);
    if (this.memory.changed(2, line2)) frames.push(this.frame(2, line2));
    return frames;
  }
}
