// The device link: the port list and choice, connect and disconnect, DTR, the protocol settings,
// and the device's health as the back end sees it.
import { ignoreAlert, ignoreResolve, type RaiseAlert, type ResolveAlert } from '../../lib/alerts';
import { judgeHealth, parseDeviceHealth, type HealthVerdict, type DeviceHealth } from '../../lib/deviceHealth';
import { invoke, type Invoke } from '../../lib/invoke';
import { errorText, journalErrorText, splitOpenError } from '../../lib/errorText';
import type { Report } from '../../lib/journal';
import { extractPortName, parsePortLabel } from '../../lib/portName';
import {
  pageStorage,
  prefKeys,
  readDtrOnConnect,
  readPanelShown,
  readRecord,
  readStored,
  readText,
  writeFlag,
  writeRecord,
  writeText,
} from '../../lib/prefs';
import { pageSequence, type SetupContext, type TickOut } from '../../lib/setupFrames';
import { Store } from '../../lib/store';
import { acceptProtocolSettings, defaultProtocolSettings, runDeviceSetup, type ProtocolSettings } from './deviceSetup';
import { findRemembered, portToRemember, readLastPort, writeLastPort } from './rememberedPort';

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
  /** Connect the remembered port when the window opens and when the back end restarted. */
  connectAtStart: boolean;
}

export const connectAtStartKey = 'connectAtStart';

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
      connectAtStart: readStored(this.storage, connectAtStartKey) === '1',
    });
  }

  /** The operator pressed Disconnect in this window: nothing reconnects by itself until the next Connect. */
  private disconnectedByOperator = false;
  private reconnecting = false;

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
    let health: DeviceHealth | null | undefined;
    try {
      health = await this.askHealth();
    } finally {
      this.healthPending = false;
    }
    if (epoch !== this.epoch) return;
    this.applyHealth(health);
  }

  /** The back end's answer, null when it is no health answer, undefined when the request failed. */
  private async askHealth(): Promise<DeviceHealth | null | undefined> {
    try {
      return parseDeviceHealth(await this.call<unknown>('device_health'));
    } catch (e) {
      console.debug('device_health failed', e);
      return undefined;
    }
  }

  private applyHealth(answer: DeviceHealth | null | undefined): void {
    const failed = answer === undefined;
    const health = failed ? this.store.get().deviceHealth : answer;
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
    // A running connector answers every "could not connect"; a stopped one every "could not disconnect".
    if (running) this.resolveAll(['connectorGone', 'connectFailed', 'portMissing']);
    else this.resolveAlert('disconnectFailed');
    if (running && !serialConnected) {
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

  private resolveAll(keys: readonly string[]): void {
    for (const key of keys) this.resolveAlert(key);
  }

  async refreshPorts(): Promise<void> {
    try {
      const list = await this.call<unknown>('list_serial_ports');
      const ports = Array.isArray(list) ? list.map(String) : [];
      this.store.set((s) => ({
        ports,
        selectedPort: s.otherChosen || ports.some((l) => extractPortName(l) === s.selectedPort) ? s.selectedPort : '',
      }));
      this.resolveAlert('portsFailed');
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
      await this.tellConnectFailure(selectedPort, errorText(e));
      return;
    }
    this.epoch++;
    this.disconnectedByOperator = false;
    writeLastPort(this.storage, portToRemember(selectedPort, otherChosen, this.store.get().ports));
    // A new connection: what the warnings said of the last one no longer holds.
    this.resolveAll(['connectFailed', 'portMissing', 'connectorGone', 'dtrFailed', 'setupFailed', 'applyFailed']);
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

  /**
   * One message per failure. A start the back end refused after trying the port is in its device
   * health, which the status line shows in red until the next state, so no alert repeats it; a start
   * that never reached the port (the back end unreachable, a connector already running) has only the
   * alert to tell it.
   */
  private async tellConnectFailure(port: string, error: string): Promise<void> {
    const health = await this.askHealth();
    this.applyHealth(health);
    if (health?.state === 'stopped' && health.lastError === error) return;
    this.alert({ key: 'connectFailed', values: { port, error: splitOpenError(error).os } });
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
      this.disconnectedByOperator = true;
      // Nothing is left of the connection for its warnings to speak of.
      this.resolveAll(['disconnectFailed', 'connectorGone', 'dtrFailed', 'setupFailed', 'applyFailed']);
      await this.pollHealth();
      this.report('🔌 Port série fermé.');
      // The list said the port was busy: it was ours.
      void this.refreshPorts();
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
      this.resolveAll(['setupFailed', 'applyFailed']);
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

  setConnectAtStart(on: boolean): void {
    writeFlag(this.storage, connectAtStartKey, on);
    this.store.set({ connectAtStart: on });
  }

  /** The window opens: the port list, then the remembered port when "connect at start" is on. */
  async openAtStart(): Promise<void> {
    if (this.store.get().connectAtStart) await this.connectRemembered();
    else await this.refreshPorts();
  }

  /**
   * Connects the remembered port when "connect at start" is on, the back end holds no connection
   * (it just started, or restarted) and the operator did not disconnect in this window. A remembered
   * port missing from the list is said, once, until it connects.
   */
  async connectRemembered(): Promise<void> {
    if (this.reconnecting) return;
    this.reconnecting = true;
    try {
      await this.refreshPorts();
      if (!this.store.get().connectAtStart || this.disconnectedByOperator) return;
      const health = await this.askHealth();
      if (health?.state !== 'stopped') return;
      // What the window believed of the connection goes before the new one is made.
      this.applyHealth(health);
      const port = readLastPort(this.storage);
      if (port === null) return;
      if (port.typed) {
        this.store.set({ otherChosen: true, selectedPort: port.name.trim() });
      } else {
        const name = findRemembered(port, this.store.get().ports);
        if (name === null) {
          this.alert({ key: 'portMissing', values: { port: port.name }, variant: 'warning' });
          return;
        }
        this.selectPort(name);
      }
      this.report('🔁 Connexion au démarrage');
      await this.connect();
    } finally {
      this.reconnecting = false;
    }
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
