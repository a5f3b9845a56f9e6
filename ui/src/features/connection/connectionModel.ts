// The device link: the port list and choice, connect and disconnect, DTR, the protocol settings,
// and the device's health as the back end sees it.
import { ignoreAlert, ignoreResolve, type RaiseAlert, type ResolveAlert } from '../../lib/alerts';
import { judgeHealth, parseDeviceHealth, type HealthVerdict, type DeviceHealth } from '../../lib/deviceHealth';
import { invoke, type Invoke } from '../../lib/invoke';
import { errorText, journalErrorText } from '../../lib/errorText';
import type { Report } from '../../lib/journal';
import { extractPortName, parsePortLabel } from '../../lib/portName';
import {
  pageStorage,
  prefKeys,
  readDtrOnConnect,
  readPanelShown,
  readRecord,
  readText,
  writeFlag,
  writeRecord,
  writeText,
} from '../../lib/prefs';
import { pageSequence, type SetupContext, type TickOut } from '../../lib/setupFrames';
import { Store } from '../../lib/store';
import { acceptProtocolSettings, defaultProtocolSettings, runDeviceSetup, type ProtocolSettings } from './deviceSetup';

export interface ConnectionState {
  ports: string[];
  selectedPort: string;
  serialConnected: boolean;
  protocol: ProtocolSettings;
  showProtocolPanel: boolean;
  dtrOnConnect: boolean;
  /** "Other port…" is chosen: the typed path is the port. */
  otherChosen: boolean;
  /** The path typed under "Other port…", kept with the preferences. */
  otherPort: string;
  /** The last device_health answer; null before the first. */
  deviceHealth: DeviceHealth | null;
  /** The last device_health request failed. */
  healthUnknown: boolean;
  /** The tick period the device was set up with, when it sends ticks. */
  expectedTickMs: number | null;
  verdict: HealthVerdict;
}

/** How often the window asks the back end how the device is. */
export const healthPeriodMs = 500;

const tickMs: Record<TickOut, number | null> = { off: null, '0.1s': 100, '1s': 1000, '1min': 60_000 };

/** FDS devices send time ticks once set up with a tick period; the text protocols send nothing unasked. */
export function expectedTick(settings: ProtocolSettings): number | null {
  return settings.protocol.includes('_fds_binary') ? tickMs[settings.time_tick_out] : null;
}

export class ConnectionModel {
  readonly store: Store<ConnectionState>;
  private readonly storage: Storage;
  private readonly call: Invoke;
  private readonly report: Report;
  private readonly alert: RaiseAlert;
  private readonly resolveAlert: ResolveAlert;

  constructor(deps: {
    report: Report;
    alert?: RaiseAlert;
    resolveAlert?: ResolveAlert;
    storage?: Storage;
    call?: Invoke;
  }) {
    this.storage = deps.storage ?? pageStorage();
    this.call = deps.call ?? invoke;
    this.report = deps.report;
    this.alert = deps.alert ?? ignoreAlert;
    this.resolveAlert = deps.resolveAlert ?? ignoreResolve;
    this.store = new Store<ConnectionState>({
      ports: [],
      selectedPort: '',
      serialConnected: false,
      // A restart must not set an ALGE device up as FDS binary: the choice is kept.
      protocol: readRecord(this.storage, prefKeys.protocolSettings, defaultProtocolSettings, acceptProtocolSettings),
      showProtocolPanel: readPanelShown(this.storage, prefKeys.showProtocolPanel),
      dtrOnConnect: readDtrOnConnect(this.storage),
      otherChosen: false,
      otherPort: readText(this.storage, prefKeys.otherPort),
      deviceHealth: null,
      healthUnknown: false,
      expectedTickMs: null,
      verdict: judgeHealth(null, null),
    });
  }

  private healthTimer: ReturnType<typeof setInterval> | undefined;
  private healthPending = false;
  /** Moves on at every connect and disconnect, so a health answer asked before one is not applied after it. */
  private epoch = 0;

  startHealthPolling(): void {
    if (this.healthTimer !== undefined) return;
    void this.pollHealth();
    this.healthTimer = setInterval(() => void this.pollHealth(), healthPeriodMs);
  }

  stopHealthPolling(): void {
    if (this.healthTimer !== undefined) clearInterval(this.healthTimer);
    this.healthTimer = undefined;
  }

  async pollHealth(): Promise<void> {
    if (this.healthPending) return;
    this.healthPending = true;
    const epoch = this.epoch;
    let answer: unknown;
    let failed = false;
    try {
      answer = await this.call<unknown>('device_health');
    } catch (e) {
      console.debug('device_health failed', e);
      failed = true;
    } finally {
      this.healthPending = false;
    }
    if (epoch !== this.epoch) return;
    const health = failed ? this.store.get().deviceHealth : parseDeviceHealth(answer);
    if (!failed && health) this.follow(health);
    this.store.set((s) => {
      const unknown = failed && s.serialConnected;
      return { deviceHealth: health, healthUnknown: unknown, verdict: judgeHealth(health, s.expectedTickMs, unknown) };
    });
  }

  /**
   * The back end is the truth about the connector: a page reloaded while it runs shows it
   * running, and a connector gone with its back end shows stopped.
   */
  private follow(health: DeviceHealth): void {
    const { serialConnected, protocol } = this.store.get();
    const running = health.state !== 'stopped';
    if (running && !serialConnected) {
      this.resolveAlert('connectorGone');
      this.store.set({
        serialConnected: true,
        selectedPort: health.path ? extractPortName(health.path) : this.store.get().selectedPort,
        expectedTickMs: expectedTick(protocol),
      });
    } else if (!running && serialConnected) {
      this.store.set({ serialConnected: false });
      this.report('⚠️ Connecteur arrêté côté serveur');
      this.alert({ key: 'connectorGone', variant: 'warning' });
    }
  }

  async refreshPorts(): Promise<void> {
    try {
      const list = await this.call<unknown>('list_serial_ports');
      const ports = Array.isArray(list) ? list.map(String) : [];
      this.store.set((s) => ({
        ports,
        selectedPort: s.otherChosen || ports.some((l) => extractPortName(l) === s.selectedPort) ? s.selectedPort : '',
      }));
    } catch (e) {
      this.report(`⚠️ list_serial_ports error: ${journalErrorText(e)}`);
      this.alert({ key: 'portsFailed', values: { error: errorText(e) } });
    }
  }

  selectPort(name: string): void {
    this.store.set({ selectedPort: name, otherChosen: false });
  }

  /** "Other port…": the remembered path, until another is typed. */
  chooseOtherPort(): void {
    this.store.set((s) => ({ otherChosen: true, selectedPort: s.otherPort.trim() }));
  }

  setOtherPort(path: string): void {
    writeText(this.storage, prefKeys.otherPort, path);
    this.store.set({ otherPort: path, selectedPort: path.trim() });
  }

  /**
   * What start_connector gets: the listed path behind the chosen short name, so
   * that names such as ttyUSB0 open with their directory; the short name otherwise.
   */
  private portArgument(selected: string): string {
    const name = extractPortName(selected);
    const label = this.store.get().ports.find((l) => extractPortName(l) === name);
    const path = label === undefined ? undefined : parsePortLabel(label).path;
    return path && extractPortName(path) === name ? path : name;
  }

  private setupContext(): SetupContext {
    return { seq: pageSequence, write: (frame) => this.call('serial_write_bytes', { data: frame }) };
  }

  async connect(): Promise<void> {
    const { selectedPort, otherChosen } = this.store.get();
    if (!selectedPort) {
      this.report('⚠️ Sélectionne un port');
      return;
    }
    // The choice shown, which holds for this page even where web storage keeps nothing.
    const dtr = this.store.get().dtrOnConnect;
    this.epoch++;
    try {
      // A typed path is opened as typed.
      const port = otherChosen ? selectedPort : this.portArgument(selectedPort);
      await this.call('start_connector', { port, dtrOnConnect: dtr });
    } catch (e) {
      this.report(`❌ start_connector error: ${journalErrorText(e)}`);
      this.alert({ key: 'connectFailed', values: { port: selectedPort, error: errorText(e) } });
      void this.pollHealth();
      return;
    }
    this.epoch++;
    // A new connection: what the warnings said of the last one no longer holds.
    this.resolveAlert('connectorGone');
    this.resolveAlert('dtrFailed');
    // Connected, the set-up is done: the health line, lamps and rider card need the room (not stored).
    this.store.set({ serialConnected: true, expectedTickMs: null, showProtocolPanel: false });
    void this.pollHealth();
    this.report(`🔗 Connecté au port ${selectedPort}`);

    if (dtr) {
      try {
        await this.call('serial_set_signal', { dtr: true });
        this.report('✓ DTR ON (confirmé)');
      } catch (e) {
        this.report('⚠️ DTR non supporté — poursuite SANS DTR');
        this.alert({ key: 'dtrFailed', values: { error: errorText(e) }, variant: 'warning' });
        this.setDtrOnConnect(false);
      }
    }

    const settings = this.store.get().protocol;
    // The switch decides whether the device is set up at all after a connect.
    if (!settings.apply_on_connect) return;
    const failure = await runDeviceSetup('connect', settings, this.setupContext(), this.report);
    if (failure === undefined) this.expectTicks(settings);
    else this.alert({ key: 'setupFailed', values: { error: failure } });
  }

  private expectTicks(settings: ProtocolSettings): void {
    this.store.set((s) => ({
      expectedTickMs: expectedTick(settings),
      verdict: judgeHealth(s.deviceHealth, expectedTick(settings), s.healthUnknown),
    }));
  }

  async disconnect(): Promise<void> {
    try {
      this.epoch++;
      await this.call('stop_connector');
      this.epoch++;
      this.store.set({ serialConnected: false, expectedTickMs: null });
      void this.pollHealth();
      this.report('🔌 Port série fermé.');
    } catch (e) {
      this.report(`⚠️ stop_connector error: ${journalErrorText(e)}`);
      this.alert({ key: 'disconnectFailed', values: { error: errorText(e) } });
    }
  }

  async applyNow(): Promise<void> {
    const settings = this.store.get().protocol;
    const failure = await runDeviceSetup('apply', settings, this.setupContext(), this.report);
    if (failure === undefined) {
      this.expectTicks(settings);
      // The operator pressed it: say it went out, not only in the journal.
      this.alert({ key: 'applied', variant: 'info' });
    } else {
      this.alert({ key: 'applyFailed', values: { error: failure } });
    }
  }

  setProtocol(patch: Partial<ProtocolSettings>): void {
    this.store.set((s) => ({ protocol: { ...s.protocol, ...patch } }));
    writeRecord(this.storage, prefKeys.protocolSettings, this.store.get().protocol);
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
}
