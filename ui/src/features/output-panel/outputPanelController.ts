// The output panel's choices and what they drive: frames to an LED panel, or a display page opened in the browser.
import { ignoreAlert, type RaiseAlert } from '../../lib/alerts';
import type { invoke as invokeCommand } from '../../lib/invoke';
import { errorText } from '../../lib/errorText';
import { inDesktopShell } from '../../lib/host';
import { parsePageServer, type PageServer } from '../../lib/pageAddresses';
import { parsePortLabel } from '../../lib/portName';
import type { RunningTime } from '../../lib/messages';
import { MledBuilder, ModuloBuilder, type Brightness, type PanelData, type PanelMode } from '../../lib/panelFrames';
import type { RiderRecord } from '../../lib/riderRecord';
import { Store } from '../../lib/store';

export const windowType = 'Fenêtre';
export const outputTypes = ['FDS MLED', 'TAG Modulo', windowType, 'LED Scoreboard'] as const;
export type OutputType = (typeof outputTypes)[number];

export const isPanelType = (t: OutputType) => t === 'FDS MLED' || t === 'TAG Modulo';

export interface PortEntry {
  label: string;
  path: string;
  busy: boolean;
}

export interface OutputPanelState {
  type: OutputType;
  ports: PortEntry[];
  port: string;
  mode: PanelMode;
  brightness: Brightness;
  connected: boolean;
  baud: number;
  highResolution: boolean;
  /** The last panel write failed with this text; cleared by the next write that works. */
  writeError: string | null;
  /** Where other computers open the pages; null until asked. */
  pageServer: PageServer | null;
  /** The page that no opener could open, with the first opener's error: the operator opens it by hand. */
  unopened: { url: string; error: string } | null;
}

export const initialOutputPanel = (): OutputPanelState => ({
  type: 'FDS MLED',
  ports: [],
  port: '',
  mode: 'timekeeping',
  brightness: '3',
  connected: false,
  baud: 9600,
  highResolution: true,
  writeError: null,
  pageServer: null,
  unopened: null,
});

/** The path of the page an output type opens. */
export const pagePath = (type: OutputType) => (type === 'LED Scoreboard' ? '/timekeeping.html' : '/#/scoreboard');

/** The labels of list_serial_ports as the port select lists them; an answer of another shape gives none. */
export function portEntries(labels: unknown): PortEntry[] {
  if (!Array.isArray(labels)) return [];
  return labels.map((l) => {
    const label = String(l);
    const { path, busy } = parsePortLabel(label);
    return { label, path, busy };
  });
}

export function canConnect(s: OutputPanelState): boolean {
  const entry = s.ports.find((p) => p.path === s.port);
  return s.port !== '' && !entry?.busy && Number.isFinite(s.baud) && s.baud > 0;
}

/** An emptied baud input reads as 9600. */
export const baudFromInput = (value: string): number => (value.trim() === '' ? 9600 : Number(value));

/** What the main window hands the panel for each build. */
export interface PanelSource {
  rider: RiderRecord;
  runningTime: RunningTime | null;
}

export function panelData(s: OutputPanelState, src: PanelSource): PanelData {
  const r = src.rider;
  const data: PanelData = {
    mode: s.mode,
    daytime: src.runningTime ? src.runningTime.time.slice(0, 8) : undefined,
    highResolution: s.highResolution,
    running: r.running,
    countDown: r.countDown,
    countDownValue: r.countDownValue,
    time: r.time,
    timeAdded: r.timeAdded,
    startNo: r.startNo,
    rider: r.rider === undefined || r.rider === null ? '' : String(r.rider),
    horse: r.horse === undefined || r.horse === null ? '' : String(r.horse),
    rank: r.rank,
    faults: r.faults,
    totalFaults: r.totalFaults,
  };
  if (s.type === 'TAG Modulo') data.brightness = s.brightness;
  return data;
}

export interface OutputPanelDeps {
  invoke: typeof invokeCommand;
  sendPanelControl: (payload: { mode: string }) => void;
  fetch?: typeof fetch;
  /**
   * Opens a URL in a new browser window; throws when it cannot. Left out, the page's own window.open,
   * except in the desktop window, which turns such windows down without a word.
   */
  openWindow?: ((url: string) => void) | null;
  alert?: RaiseAlert;
}

export const moduloPeriodMs = 500;
export const shellOpener = 'plugin:shell|open';
const healthAttempts = 10;
const healthPauseMs = 80;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export class OutputPanelController {
  readonly store = new Store<OutputPanelState>(initialOutputPanel());
  private readonly mled = new MledBuilder();
  private readonly modulo = new ModuloBuilder();
  private moduloTimer: ReturnType<typeof setInterval> | undefined;
  private source: PanelSource | undefined;

  constructor(private readonly deps: OutputPanelDeps) {}

  private alert(note: Parameters<RaiseAlert>[0]): void {
    (this.deps.alert ?? ignoreAlert)(note);
  }

  /** Every update of the main window's state hands the data over afresh and builds. */
  setSource(source: PanelSource): void {
    this.source = source;
    this.build();
  }

  private update(patch: Partial<OutputPanelState>): void {
    this.store.set(patch);
    this.syncTimer();
    this.build();
  }

  setType(type: OutputType): void {
    this.update({ type, unopened: null });
  }

  setPort(port: string): void {
    this.update({ port });
  }

  setBaud(baud: number): void {
    this.update({ baud });
  }

  setHighResolution(highResolution: boolean): void {
    this.update({ highResolution });
  }

  setBrightness(brightness: Brightness): void {
    this.update({ brightness });
  }

  setMode(mode: PanelMode): void {
    this.update({ mode });
    if (this.store.get().type === windowType) this.deps.sendPanelControl({ mode });
  }

  async refreshPorts(): Promise<void> {
    let ports: PortEntry[];
    try {
      ports = portEntries(await this.deps.invoke('list_serial_ports'));
    } catch (e) {
      console.debug('list_serial_ports failed', e);
      ports = [];
    }
    const { port } = this.store.get();
    this.update({ ports, port: ports.some((p) => p.path === port) ? port : '' });
  }

  connect(): void {
    const s = this.store.get();
    if (!s.port) return;
    // Both builders start afresh, so a type switch while connected resends every line.
    this.mled.connect();
    this.modulo.connect();
    this.modulo.setBrightness(s.brightness);
    this.update({ connected: true });
  }

  /** Blanks the panel first, so the public display does not stay on the last value. */
  disconnect(): void {
    this.stopTimer();
    const s = this.store.get();
    const blank = s.type === 'TAG Modulo' ? this.modulo.disconnect() : this.mled.disconnect();
    if (s.connected && s.port && isPanelType(s.type)) {
      this.deps
        .invoke('panel_write_frames', { portName: s.port, baud: s.baud, data: blank.join('') })
        .catch((e: unknown) => this.alert({ key: 'panelBlankFailed', values: { port: s.port, error: errorText(e) } }));
    }
    this.update({ connected: false, writeError: null });
  }

  build(): void {
    const s = this.store.get();
    if (!s.connected || !s.port || !this.source || !isPanelType(s.type)) return;
    const data = panelData(s, this.source);
    let frames: string[];
    if (s.type === 'TAG Modulo') {
      this.modulo.setBrightness(s.brightness);
      frames = this.modulo.buildFrames(data);
    } else {
      frames = this.mled.buildFrames(data);
    }
    if (frames.length === 0) return;
    this.deps
      .invoke('panel_write_frames', { portName: s.port, baud: s.baud, data: frames.join('') })
      .then(() => {
        if (this.store.get().writeError !== null) this.store.set({ writeError: null });
      })
      .catch((e: unknown) => this.writeFailed(s.port, e));
  }

  /** Tells the operator once per run of failures; the panel shows the last error until a write works. */
  private writeFailed(port: string, e: unknown): void {
    console.error('panelSendFrames error:', e);
    const s = this.store.get();
    if (s.writeError === null && s.connected) {
      this.alert({ key: 'panelWriteFailed', values: { port, error: errorText(e) } });
    }
    this.store.set({ writeError: errorText(e) });
  }

  private syncTimer(): void {
    const s = this.store.get();
    if (s.connected && s.type === 'TAG Modulo') {
      if (this.moduloTimer === undefined) this.moduloTimer = setInterval(() => this.build(), moduloPeriodMs);
    } else {
      this.stopTimer();
    }
  }

  private stopTimer(): void {
    if (this.moduloTimer !== undefined) clearInterval(this.moduloTimer);
    this.moduloTimer = undefined;
  }

  /** Starts the page server if needed and learns where other computers reach it. */
  async loadPageServer(): Promise<void> {
    try {
      const server = parsePageServer(await this.deps.invoke('page_server_addresses'));
      if (server) this.store.set({ pageServer: server });
    } catch (e) {
      console.debug('page_server_addresses failed', e);
      this.alert({ key: 'serveFailed', values: { error: errorText(e) } });
    }
  }

  /** Starts the static server, waits for its health check, opens the page. */
  async openPage(): Promise<void> {
    const { type } = this.store.get();
    this.store.set({ unopened: null });
    let port: unknown;
    try {
      port = await this.deps.invoke('serve_start');
    } catch (e) {
      console.debug('serve_start failed', e);
      this.alert({ key: 'serveFailed', values: { error: errorText(e) } });
      return;
    }
    if (!(await this.serverAnswers(Number(port)))) {
      this.alert({ key: 'pageServerSilent', values: { port: Number(port) } });
      return;
    }
    const base = `http://127.0.0.1:${Number(port)}`;
    if (type === windowType) {
      await this.openUrl(`${base}/#/scoreboard`);
      this.deps.sendPanelControl({ mode: this.store.get().mode });
    } else {
      await this.openUrl(`${base}/timekeeping.html`);
    }
  }

  private async serverAnswers(port: number): Promise<boolean> {
    const get = this.deps.fetch ?? fetch;
    for (let i = 0; i < healthAttempts; i++) {
      try {
        const res = await get(`http://127.0.0.1:${port}/api/health`, { cache: 'no-store' });
        if (res.ok) return true;
      } catch {
        // Not up yet.
      }
      await sleep(healthPauseMs);
    }
    return false;
  }

  /** Tries each opener in turn; when none works, the address stays on show for the operator to copy. */
  private async openUrl(url: string): Promise<void> {
    let error: string;
    try {
      await this.deps.invoke('open_in_browser', { url });
      return;
    } catch (e) {
      console.debug('open_in_browser failed', e);
      error = errorText(e);
    }
    try {
      // The desktop shell's own URL opener.
      await this.deps.invoke(shellOpener, { path: url });
      return;
    } catch (e) {
      console.debug('shell opener failed', e);
    }
    const openWindow = this.deps.openWindow === undefined ? defaultOpenWindow() : this.deps.openWindow;
    try {
      if (openWindow) {
        openWindow(url);
        return;
      }
    } catch (e) {
      console.debug('window.open failed', e);
    }
    this.store.set({ unopened: { url, error } });
  }
}

function defaultOpenWindow(): ((url: string) => void) | null {
  if (inDesktopShell()) return null;
  // With noopener the browser returns no handle, so success cannot be read from the result.
  return (url) => void window.open(url, '_blank', 'noopener,noreferrer');
}
