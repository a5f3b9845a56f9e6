// The main window's state and everything that changes it: start-up, the bus,
// the connection flows, the lamps, the rider record and the dialogs' back-end calls.
import { BusConnection } from '../../lib/bus';
import { invoke } from '../../lib/invoke';
import { mainBusUrl } from '../../lib/host';
import { journalErrorText, pushJournal } from '../../lib/journal';
import { lineForNode, normaliseNode, timingLines, type LineId, type MappingEntry } from '../../lib/lines';
import { defaultMapping } from '../../lib/lines';
import { loadMapping, saveMapping } from '../../lib/mapping';
import { validateWindowMessage, type PulseMessage, type RunningTime } from '../../lib/messages';
import { extractPortName } from '../../lib/portName';
import { prefKeys, readDtrOnConnect, readPanelShown, writeFlag } from '../../lib/prefs';
import { formatPulseTime, zoneForRunningTime, type Zone } from '../../lib/pulseZone';
import { applyOutput, emptyRider, RunningClock, tickRecord, type RiderRecord } from '../../lib/riderRecord';
import {
  algeSetup,
  fdsBinaryApplySetup,
  fdsBinaryConnectSetup,
  pageSequence,
  thcom08Setup,
  tickIndex,
  type SetupContext,
} from '../../lib/setupFrames';
import { Store } from '../../lib/store';

export type ProtocolValue = 'usb_fds_binary' | 'usb_thcom08' | 'usb_alge';
export type TickValue = 'off' | '0.1s' | '1s' | '1min';

export interface ProtocolSettings {
  protocol: ProtocolValue;
  time_tick_out: TickValue;
  baudrate: number;
  apply_on_connect: boolean;
}

export const defaultProtocolSettings: ProtocolSettings = {
  protocol: 'usb_fds_binary',
  time_tick_out: '1s',
  baudrate: 9600,
  apply_on_connect: true,
};

export interface Lamp {
  ts?: string;
  led: boolean;
  src?: string;
  mapped?: string;
}

export interface LogEntry {
  type: 'PulseRow' | 'Activation' | string;
  payload: Record<string, unknown>;
}

export interface WindowState {
  ports: string[];
  selectedPort: string;
  serialConnected: boolean;
  wsOpen: boolean;
  runningTime: RunningTime | null;
  journal: string[];
  debug: boolean;
  protocol: ProtocolSettings;
  showProtocolPanel: boolean;
  showExternalPanel: boolean;
  dtrOnConnect: boolean;
  mapping: MappingEntry[];
  lamps: Record<LineId, Lamp>;
  rider: RiderRecord;
  zone: Zone;
  eventLog: LogEntry[];
  logOpen: boolean;
  configOpen: boolean;
  calcStart: string;
  calcFinish: string;
  calcDiff: string | null;
}

const darkLamps = () => Object.fromEntries(timingLines.map((l) => [l.id, { led: false }])) as Record<LineId, Lamp>;

export type Invoke = typeof invoke;

export class WindowController {
  readonly store: Store<WindowState>;
  readonly bus = new BusConnection();
  private readonly clock = new RunningClock((e) => this.store.set((s) => ({ rider: tickRecord(s.rider, e) })));
  private readonly darkTimers = new Map<LineId, ReturnType<typeof setTimeout>>();
  private logPoll: ReturnType<typeof setInterval> | undefined;
  private started = false;

  private readonly storage: Storage;
  private readonly call: Invoke;
  private readonly busUrl: () => Promise<string>;

  constructor(deps: { storage?: Storage; call?: Invoke; busUrl?: () => Promise<string> } = {}) {
    this.storage = deps.storage ?? localStorage;
    this.call = deps.call ?? invoke;
    this.busUrl = deps.busUrl ?? (() => mainBusUrl());
    const storage = this.storage;
    this.store = new Store<WindowState>({
      ports: [],
      selectedPort: '',
      serialConnected: false,
      wsOpen: false,
      runningTime: null,
      journal: [],
      debug: false,
      protocol: { ...defaultProtocolSettings },
      showProtocolPanel: readPanelShown(storage, prefKeys.showProtocolPanel),
      showExternalPanel: readPanelShown(storage, prefKeys.showExternalPanel),
      dtrOnConnect: readDtrOnConnect(storage),
      mapping: [],
      lamps: darkLamps(),
      rider: emptyRider,
      zone: 'utc',
      eventLog: [],
      logOpen: false,
      configOpen: false,
      calcStart: '',
      calcFinish: '',
      calcDiff: null,
    });
  }

  journal(entry: string): void {
    this.store.set((s) => ({ journal: pushJournal(s.journal, entry) }));
  }

  /** Start-up of the window; runs once for the page's life. */
  start(): void {
    if (this.started) return;
    this.started = true;
    this.call('serve_start').catch((e: unknown) => console.debug('serve_start failed', e));
    const mapping = loadMapping(this.storage);
    this.store.set({ mapping });
    this.call('set_mapping', { entries: mapping }).catch((e: unknown) => console.warn('set_mapping failed', e));
    void this.refreshPorts();
    this.bus.subscribe({
      link: (event) => this.onLink(event),
      message: (raw, value) => this.receive(raw, value),
    });
    void this.busUrl().then((url) => this.bus.connect(url));
  }

  // ---- bus ----

  private onLink(event: 'open' | 'close' | 'error'): void {
    if (event === 'open') {
      this.store.set({ wsOpen: true });
      this.journal('🔌 WS connecté');
    } else if (event === 'close') {
      this.clock.stop();
      this.store.set({ wsOpen: false, runningTime: null });
      this.journal('🔌 WS fermé');
    } else {
      this.journal('⚠️ WS error');
    }
  }

  /** One text off the bus with its JSON value (undefined when it is not JSON). */
  receive(raw: string, value: unknown): void {
    const debug = this.store.get().debug;
    const m = validateWindowMessage(value);
    if (!m) {
      if (debug) this.journal(raw);
      return;
    }
    switch (m.type) {
      case 'runningTime': {
        const zone = zoneForRunningTime(m.payload.time, m.payload.ticks);
        this.store.set((s) => ({ runningTime: m.payload, zone: zone ?? s.zone }));
        break;
      }
      case 'serial':
        if (debug) {
          const p = m.payload;
          this.journal(`SERIAL (${p.len} B)\nASCII: ${p.ascii}\nHEX:   ${p.hex}`);
        }
        break;
      case 'pulse':
        if (debug) this.journal(JSON.stringify(value));
        this.lightLamp(m.payload);
        break;
      case 'cmd':
        if (debug) this.journal(`CMD ${m.payload.cmd} node=${String(m.payload.node)}`);
        break;
      case 'output':
        this.applyOutput(m.payload);
        break;
    }
  }

  applyOutput(payload: Record<string, unknown>): void {
    const { record, clock } = applyOutput(this.store.get().rider, payload);
    this.store.set({ rider: record });
    this.clock.apply(clock);
  }

  sendPanelControl = (payload: { mode: string }): void => {
    this.bus.send({ type: 'panelControl', payload });
  };

  // ---- lamps ----

  private lightLamp(p: PulseMessage): void {
    const line = lineForNode(p.node);
    if (!line) return;
    const n = normaliseNode(p.node);
    const ts = formatPulseTime(p.timeTicks, this.store.get().zone);
    const pending = this.darkTimers.get(line);
    if (pending !== undefined) clearTimeout(pending);
    this.setLamp(line, { ts, led: true, src: n, mapped: n });
    this.darkTimers.set(
      line,
      setTimeout(() => {
        this.darkTimers.delete(line);
        this.setLamp(line, { ...this.store.get().lamps[line], led: false });
      }, 150),
    );
  }

  private setLamp(line: LineId, lamp: Lamp): void {
    this.store.set((s) => ({ lamps: { ...s.lamps, [line]: lamp } }));
  }

  // ---- ports and connection ----

  async refreshPorts(): Promise<void> {
    try {
      const list = await this.call<unknown>('list_serial_ports');
      const ports = Array.isArray(list) ? list.map(String) : [];
      this.store.set((s) => ({
        ports,
        selectedPort: ports.some((l) => extractPortName(l) === s.selectedPort) ? s.selectedPort : '',
      }));
    } catch (e) {
      this.journal(`⚠️ list_serial_ports error: ${journalErrorText(e)}`);
    }
  }

  selectPort(name: string): void {
    this.store.set({ selectedPort: name });
  }

  /**
   * What start_connector gets: the listed path behind the chosen short name, so
   * that names such as ttyUSB0 open with their directory; the short name otherwise.
   */
  private portArgument(selected: string): string {
    const name = extractPortName(selected);
    const label = this.store.get().ports.find((l) => extractPortName(l) === name);
    const path = label?.trim().split(/\s+/)[0];
    return path && extractPortName(path) === name ? path : name;
  }

  private setupContext(): SetupContext {
    return { seq: pageSequence, write: (frame) => this.call('serial_write_bytes', { data: frame }) };
  }

  async connect(): Promise<void> {
    const { selectedPort } = this.store.get();
    if (!selectedPort) {
      this.journal('⚠️ Sélectionne un port');
      return;
    }
    const dtr = readDtrOnConnect(this.storage);
    try {
      await this.call('start_connector', { port: this.portArgument(selectedPort), dtrOnConnect: dtr });
    } catch (e) {
      this.journal(`❌ start_connector error: ${journalErrorText(e)}`);
      return;
    }
    this.store.set({ serialConnected: true });
    this.journal(`🔗 Connecté au port ${selectedPort}`);

    if (dtr) {
      try {
        await this.call('serial_set_signal', { dtr: true });
        this.journal('✓ DTR ON (confirmé)');
      } catch {
        this.journal('⚠️ DTR non supporté — poursuite SANS DTR');
        this.setDtrOnConnect(false);
      }
    }

    const settings = this.store.get().protocol;
    // The switch decides whether the device is set up at all after a connect.
    if (!settings.apply_on_connect) return;
    const ctx = this.setupContext();
    try {
      const p = settings.protocol;
      if (p.includes('_alge')) {
        await algeSetup(ctx);
        this.journal('✅ ALGE: CDC + tick=100ms + synchro envoyés.');
      } else if (p.includes('_thcom08')) {
        await thcom08Setup(ctx);
        this.journal('✅ THCOM08: CDC + tick=100ms + synchro envoyés.');
      } else if (p.includes('_fds_binary')) {
        await fdsBinaryConnectSetup(ctx, tickIndex(settings.time_tick_out));
        this.journal(`✅ FDS Binary: CDC=FDS + tick=${settings.time_tick_out} + synchro + map 1..8.`);
      } else {
        this.journal('ℹ️ Aucun setup particulier pour ce protocole.');
      }
    } catch (e) {
      this.journal(`⚠️ Setup après connexion: ${journalErrorText(e)}`);
    }
  }

  async disconnect(): Promise<void> {
    try {
      await this.call('stop_connector');
      this.store.set({ serialConnected: false });
      this.journal('🔌 Port série fermé.');
    } catch (e) {
      this.journal(`⚠️ stop_connector error: ${journalErrorText(e)}`);
    }
  }

  async applyNow(): Promise<void> {
    const settings = this.store.get().protocol;
    const ctx = this.setupContext();
    try {
      const p = settings.protocol;
      if (p.includes('_alge')) {
        await algeSetup(ctx);
        this.journal('✅ CDC=ALGE + tick=100ms + synchro envoyés');
      } else if (p.includes('_thcom08')) {
        await thcom08Setup(ctx);
        this.journal('✅ CDC=THCOM08 + tick=100ms + synchro envoyés');
      } else {
        await fdsBinaryApplySetup(ctx, tickIndex(settings.time_tick_out));
        this.journal('✅ CDC=FDS Binary + tick appliqué + synchro envoyés');
      }
    } catch (e) {
      this.journal(`⚠️ applyNow error: ${e instanceof Error ? e.message : String(e)}`);
    }
  }

  // ---- panels and preferences ----

  setProtocol(patch: Partial<ProtocolSettings>): void {
    this.store.set((s) => ({ protocol: { ...s.protocol, ...patch } }));
  }

  setDtrOnConnect(on: boolean): void {
    writeFlag(this.storage, prefKeys.dtrOnConnect, on);
    this.store.set({ dtrOnConnect: on });
  }

  toggleProtocolPanel(): void {
    const shown = !this.store.get().showProtocolPanel;
    writeFlag(this.storage, prefKeys.showProtocolPanel, shown);
    this.store.set({ showProtocolPanel: shown });
  }

  toggleExternalPanel(): void {
    const shown = !this.store.get().showExternalPanel;
    writeFlag(this.storage, prefKeys.showExternalPanel, shown);
    this.store.set({ showExternalPanel: shown });
  }

  toggleDebug(): void {
    this.store.set((s) => ({ debug: !s.debug }));
  }

  // ---- line configuration ----

  editMapping(mapping: MappingEntry[]): void {
    this.store.set({ mapping });
  }

  saveMapping(list: readonly MappingEntry[]): void {
    const saved = saveMapping(this.storage, list, (entries) => this.call('set_mapping', { entries }));
    this.store.set({ mapping: saved });
  }

  resetMapping(): void {
    this.saveMapping(defaultMapping);
  }

  setConfigOpen(open: boolean): void {
    this.store.set({ configOpen: open });
  }

  // ---- passages log ----

  async openLog(): Promise<void> {
    try {
      const entries = await this.call<LogEntry[]>('get_event_log');
      this.store.set({ eventLog: Array.isArray(entries) ? entries : [], logOpen: true });
    } catch (e) {
      this.journal(`⚠️ get_event_log error: ${journalErrorText(e)}`);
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
      console.warn('clear_event_log failed', e);
    }
    this.store.set({ eventLog: [], calcStart: '', calcFinish: '', calcDiff: null });
  }

  setCalc(patch: Partial<Pick<WindowState, 'calcStart' | 'calcFinish' | 'calcDiff'>>): void {
    this.store.set({ calcDiff: null, ...patch });
  }
}
