// The line mapping: which device input feeds which Equipe line, kept in web storage and sent to the back end.
import { invoke, type Invoke } from '../../lib/invoke';
import { defaultMapping, type MappingEntry } from '../../lib/lines';
import { loadMapping, saveMapping } from '../../lib/mapping';
import { Store } from '../../lib/store';

export interface LineConfigState {
  mapping: MappingEntry[];
  configOpen: boolean;
}

export class LineConfigModel {
  readonly store = new Store<LineConfigState>({ mapping: [], configOpen: false });
  private readonly storage: Storage;
  private readonly call: Invoke;

  constructor(deps: { storage?: Storage; call?: Invoke } = {}) {
    this.storage = deps.storage ?? localStorage;
    this.call = deps.call ?? invoke;
  }

  /** Takes the stored mapping (or the default) as the working list and hands it to the back end. */
  load(): void {
    const mapping = loadMapping(this.storage);
    this.store.set({ mapping });
    this.call('set_mapping', { entries: mapping }).catch((e: unknown) => console.warn('set_mapping failed', e));
  }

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
}
