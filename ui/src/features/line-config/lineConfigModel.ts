// The line mapping: which device input feeds which Equipe line, kept in web storage and sent to the back end.
import { ignoreAlert, type RaiseAlert } from '../../lib/alerts';
import { invoke, type Invoke } from '../../lib/invoke';
import { errorText } from '../../lib/errorText';
import { defaultMapping, type MappingEntry } from '../../lib/lines';
import { loadMapping, saveMapping } from '../../lib/mapping';
import { pageStorage } from '../../lib/prefs';
import { Store } from '../../lib/store';

export interface LineConfigState {
  mapping: MappingEntry[];
  configOpen: boolean;
}

export class LineConfigModel {
  readonly store = new Store<LineConfigState>({ mapping: [], configOpen: false });
  private readonly storage: Storage;
  private readonly call: Invoke;
  private readonly alert: RaiseAlert;

  constructor(deps: { storage?: Storage; call?: Invoke; alert?: RaiseAlert } = {}) {
    this.storage = deps.storage ?? pageStorage();
    this.call = deps.call ?? invoke;
    this.alert = deps.alert ?? ignoreAlert;
  }

  /** The back end maps the device's inputs: a mapping it did not take means wrong lines on the bus. */
  private send = (entries: MappingEntry[]): Promise<unknown> =>
    this.call('set_mapping', { entries }).catch((e: unknown) => {
      this.alert({ key: 'mappingFailed', values: { error: errorText(e) } });
      throw e;
    });

  /** Takes the stored mapping (or the default) as the working list and hands it to the back end. */
  load(): void {
    const mapping = loadMapping(this.storage);
    this.store.set({ mapping });
    this.send(mapping).catch((e: unknown) => console.warn('set_mapping failed', e));
  }

  /** Hands the saved mapping to the back end again (one that restarted), leaving unsaved edits alone. */
  sendSaved(): void {
    this.send(loadMapping(this.storage)).catch((e: unknown) => console.warn('set_mapping failed', e));
  }

  editMapping(mapping: MappingEntry[]): void {
    this.store.set({ mapping });
  }

  saveMapping(list: readonly MappingEntry[]): void {
    const saved = saveMapping(this.storage, list, this.send);
    this.store.set({ mapping: saved });
  }

  resetMapping(): void {
    this.saveMapping(defaultMapping);
  }

  setConfigOpen(open: boolean): void {
    this.store.set({ configOpen: open });
  }
}
