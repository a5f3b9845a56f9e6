// The main window's composition: it builds the features' models, starts them, and routes the bus to them.
// It keeps only what belongs to the window itself: the bus link, the running time and the output card's fold.
import { AlertsModel } from '../../features/alerts/alertsModel';
import { BusClientsModel } from '../../features/bus-clients/busClientsModel';
import { RefusedOriginsModel } from '../../features/bus-guard/refusedOriginsModel';
import { ConnectionModel } from '../../features/connection/connectionModel';
import { JournalModel } from '../../features/journal/journalModel';
import { LastImpulseModel } from '../../features/last-impulse/lastImpulseModel';
import { OutputPanelController, type PanelSource } from '../../features/output-panel/outputPanelController';
import { LineConfigModel } from '../../features/line-config/lineConfigModel';
import { OutagesModel } from '../../features/outages/outagesModel';
import { PassagesLogModel } from '../../features/passages-log/passagesLogModel';
import { ReflectorModel } from '../../features/reflector/reflectorModel';
import { RiderModel } from '../../features/rider-card/riderModel';
import { BusConnection } from '../../lib/bus';
import { displayReconnect } from '../../lib/displayLink';
import { mainBusUrl } from '../../lib/host';
import { invoke, type Invoke } from '../../lib/invoke';
import { errorText } from '../../lib/errorText';
import { validateWindowMessage, type RunningTime } from '../../lib/messages';
import { pageStorage, prefKeys, readPanelShown, writeFlag } from '../../lib/prefs';
import { zoneForRunningTime, type Zone } from '../../lib/pulseZone';
import { Sounds } from '../../lib/sounds';
import { Store } from '../../lib/store';
import { isTriggerPulse, TestPulseRecord } from '../../lib/testPulses';

export interface WindowState {
  wsOpen: boolean;
  zone: Zone;
  showExternalPanel: boolean;
}

/** The running time arrives 100 times a second: it has a store of its own so nothing else is told each time. */
export interface ClockState {
  runningTime: RunningTime | null;
}

export class WindowModel {
  readonly store: Store<WindowState>;
  readonly clock = new Store<ClockState>({ runningTime: null });
  // Comes back by itself after a restart of the back end, as the display pages do.
  readonly bus: BusConnection;
  readonly journal = new JournalModel();
  readonly alerts = new AlertsModel();
  readonly connection: ConnectionModel;
  readonly lineConfig: LineConfigModel;
  readonly reflector: ReflectorModel;
  readonly lastImpulse = new LastImpulseModel();
  /** Who is on the bus: the competition software's sign. */
  readonly busClients: BusClientsModel;
  /** A sound per impulse and one for an outage (`sounds.outage()`), when switched on. */
  readonly sounds: Sounds;
  /** The bus triggers' pulses seen, so the passages log can mark them as tests. */
  readonly testPulses: TestPulseRecord;
  readonly rider = new RiderModel();
  readonly passages: PassagesLogModel;
  /** Pages from other sites the bus refused; asked while the window shows them. */
  readonly refusedOrigins: RefusedOriginsModel;
  /** What was out and when: the back end's history and the window's own bus link. */
  readonly outages: OutagesModel;
  /** Lives as long as the window: folding the card hides the panel's controls, not its connection. */
  readonly outputPanel: OutputPanelController;
  private started = false;
  private busOpenedBefore = false;

  private readonly storage: Storage;
  private readonly call: Invoke;
  private readonly busUrl: () => Promise<string>;

  constructor(
    deps: {
      storage?: Storage;
      call?: Invoke;
      busUrl?: () => Promise<string>;
      makeSocket?: ConstructorParameters<typeof BusConnection>[0];
    } = {},
  ) {
    this.bus = new BusConnection(deps.makeSocket, displayReconnect);
    this.storage = deps.storage ?? pageStorage();
    this.call = deps.call ?? invoke;
    this.busUrl = deps.busUrl ?? (() => mainBusUrl());
    const shared = {
      storage: this.storage,
      call: this.call,
      report: this.journal.add,
      alert: this.alerts.raise,
      resolveAlert: this.alerts.resolve,
    };
    this.connection = new ConnectionModel(shared);
    this.lineConfig = new LineConfigModel(shared);
    this.reflector = new ReflectorModel({ mapping: this.lineConfig.store, health: this.connection.store });
    this.testPulses = new TestPulseRecord(this.storage);
    this.passages = new PassagesLogModel({ ...shared, isTest: this.testPulses.has });
    this.busClients = new BusClientsModel({ call: this.call });
    this.sounds = new Sounds({ storage: this.storage });
    this.refusedOrigins = new RefusedOriginsModel({ call: this.call, alert: this.alerts.raise });
    this.outages = new OutagesModel(shared);
    // Heard when it begins, whatever the window is showing; the switch decides whether it sounds.
    this.outages.onOutageStarted(() => this.sounds.outage());
    this.store = new Store<WindowState>({
      wsOpen: false,
      zone: 'utc',
      showExternalPanel: readPanelShown(this.storage, prefKeys.showExternalPanel),
    });
    this.outputPanel = new OutputPanelController({
      invoke: this.call,
      sendPanelControl: this.sendPanelControl,
      alert: this.alerts.raise,
    });
    this.feedOutputPanel();
    this.foldOnConnect();
    this.resolvePanelAlerts();
  }

  /** The output panel's failures are answered by what its state shows afterwards. */
  private resolvePanelAlerts(): void {
    let last = this.outputPanel.store.get();
    this.outputPanel.store.subscribe(() => {
      const now = this.outputPanel.store.get();
      // A write that worked, or a panel let go: the failed write no longer tells the panel's state.
      if (last.writeError !== null && now.writeError === null) this.alerts.resolve('panelWriteFailed');
      // A panel connected again is written afresh, blank or not.
      if (now.connected && !last.connected) this.alerts.resolve('panelBlankFailed');
      if (now.pageServer !== null && last.pageServer === null) {
        this.alerts.resolve('serveFailed');
        this.alerts.resolve('pageServerSilent');
      }
      last = now;
    });
  }

  /** A connect folds the output card too, for this session only; the stored choice stays. */
  private foldOnConnect(): void {
    let connected = this.connection.store.get().serialConnected;
    this.connection.store.subscribe(() => {
      const now = this.connection.store.get().serialConnected;
      if (now && !connected) this.store.set({ showExternalPanel: false });
      connected = now;
    });
  }

  /** Every new rider record or running time is a build for a connected panel, shown or folded. */
  private feedOutputPanel(): void {
    let last: PanelSource | undefined;
    const feed = () => {
      const source = { rider: this.rider.store.get().rider, runningTime: this.clock.get().runningTime };
      if (last && last.rider === source.rider && last.runningTime === source.runningTime) return;
      last = source;
      this.outputPanel.setSource(source);
    };
    this.rider.store.subscribe(feed);
    this.clock.subscribe(feed);
    feed();
  }

  /** Start-up of the window; runs once for the page's life. */
  start(): void {
    if (this.started) return;
    this.started = true;
    this.call('serve_start').then(
      () => this.alerts.resolve('serveFailed'),
      (e: unknown) => {
        console.debug('serve_start failed', e);
        this.alerts.raise({ key: 'serveFailed', values: { error: errorText(e) } });
      },
    );
    this.lineConfig.load();
    void this.connection.openAtStart();
    this.connection.startHealthPolling();
    this.outages.start();
    this.busClients.startPolling();
    this.bus.subscribe({
      link: (event) => this.onLink(event),
      message: (raw, value) => this.receive(raw, value),
    });
    void this.busUrl().then((url) => this.bus.connect(url));
  }

  private onLink(event: 'open' | 'close' | 'error'): void {
    if (event === 'open') {
      this.store.set({ wsOpen: true });
      this.journal.add('🔌 WS connecté');
      this.alerts.resolve('testNoBus');
      this.outages.linkUp();
      // A bus that comes back may be a restarted back end, which forgot the line mapping and the device.
      if (this.busOpenedBefore) {
        this.lineConfig.sendSaved();
        void this.connection.connectRemembered();
      }
      this.busOpenedBefore = true;
    } else if (event === 'close') {
      this.outages.linkDown();
      this.rider.stopClock();
      this.store.set({ wsOpen: false });
      this.clock.set({ runningTime: null });
      this.journal.add('🔌 WS fermé');
    } else {
      this.journal.add('⚠️ WS error');
    }
  }

  /** One text off the bus with its JSON value (undefined when it is not JSON). */
  receive(raw: string, value: unknown): void {
    const m = validateWindowMessage(value);
    if (!m) {
      this.journal.trace(() => raw);
      return;
    }
    switch (m.type) {
      case 'runningTime': {
        const zone = zoneForRunningTime(m.payload.time, m.payload.ticks);
        if (zone !== null && zone !== this.store.get().zone) this.store.set({ zone });
        this.clock.set({ runningTime: m.payload });
        break;
      }
      case 'serial': {
        const p = m.payload;
        this.journal.trace(() => `SERIAL (${p.len} B)\nASCII: ${p.ascii}\nHEX:   ${p.hex}`);
        break;
      }
      case 'pulse': {
        this.journal.trace(() => JSON.stringify(value));
        const zone = this.store.get().zone;
        const test = isTriggerPulse(m.payload);
        if (test) this.testPulses.add(m.payload);
        this.reflector.lightLamp(m.payload, zone, test);
        this.lastImpulse.show(m.payload, zone, test);
        this.sounds.impulse();
        break;
      }
      case 'cmd':
        this.journal.trace(() => `CMD ${m.payload.cmd} node=${String(m.payload.node)}`);
        break;
      case 'output':
        this.rider.applyOutput(m.payload);
        break;
    }
  }

  /** The bus trigger the back end turns into a pulse on that line, as from the device. */
  sendTestImpulse = (target: string): void => {
    if (!this.bus.send({ type: 'cmd', payload: { cmd: 'trigger', node: target } })) {
      this.alerts.raise({ key: 'testNoBus' });
      return;
    }
    this.journal.add(`🧪 test impulse → ${target}`);
  };

  readonly testImpulse = { send: this.sendTestImpulse, onCourse: this.rider.store };

  sendPanelControl = (payload: { mode: string }): void => {
    this.bus.send({ type: 'panelControl', payload });
  };

  toggleExternalPanel(): void {
    const shown = !this.store.get().showExternalPanel;
    writeFlag(this.storage, prefKeys.showExternalPanel, shown);
    this.store.set({ showExternalPanel: shown });
  }
}
