// The device link: the port list and choice, connect and disconnect, DTR, and the protocol settings.
import { invoke, type Invoke } from '../../lib/invoke';
import { journalErrorText, type Report } from '../../lib/journal';
import { extractPortName } from '../../lib/portName';
import { prefKeys, readDtrOnConnect, readPanelShown, readText, writeFlag, writeText } from '../../lib/prefs';
import { pageSequence, type SetupContext } from '../../lib/setupFrames';
import { Store } from '../../lib/store';
import { defaultProtocolSettings, runDeviceSetup, type ProtocolSettings } from './deviceSetup';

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
}

export class ConnectionModel {
  readonly store: Store<ConnectionState>;
  private readonly storage: Storage;
  private readonly call: Invoke;
  private readonly report: Report;

  constructor(deps: { report: Report; storage?: Storage; call?: Invoke }) {
    this.storage = deps.storage ?? localStorage;
    this.call = deps.call ?? invoke;
    this.report = deps.report;
    this.store = new Store<ConnectionState>({
      ports: [],
      selectedPort: '',
      serialConnected: false,
      protocol: { ...defaultProtocolSettings },
      showProtocolPanel: readPanelShown(this.storage, prefKeys.showProtocolPanel),
      dtrOnConnect: readDtrOnConnect(this.storage),
      otherChosen: false,
      otherPort: readText(this.storage, prefKeys.otherPort),
    });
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
    const path = label?.trim().split(/\s+/)[0];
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
    const dtr = readDtrOnConnect(this.storage);
    try {
      // A typed path is opened as typed.
      const port = otherChosen ? selectedPort : this.portArgument(selectedPort);
      await this.call('start_connector', { port, dtrOnConnect: dtr });
    } catch (e) {
      this.report(`❌ start_connector error: ${journalErrorText(e)}`);
      return;
    }
    this.store.set({ serialConnected: true });
    this.report(`🔗 Connecté au port ${selectedPort}`);

    if (dtr) {
      try {
        await this.call('serial_set_signal', { dtr: true });
        this.report('✓ DTR ON (confirmé)');
      } catch {
        this.report('⚠️ DTR non supporté — poursuite SANS DTR');
        this.setDtrOnConnect(false);
      }
    }

    const settings = this.store.get().protocol;
    // The switch decides whether the device is set up at all after a connect.
    if (!settings.apply_on_connect) return;
    await runDeviceSetup('connect', settings, this.setupContext(), this.report);
  }

  async disconnect(): Promise<void> {
    try {
      await this.call('stop_connector');
      this.store.set({ serialConnected: false });
      this.report('🔌 Port série fermé.');
    } catch (e) {
      this.report(`⚠️ stop_connector error: ${journalErrorText(e)}`);
    }
  }

  async applyNow(): Promise<void> {
    await runDeviceSetup('apply', this.store.get().protocol, this.setupContext(), this.report);
  }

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
}
