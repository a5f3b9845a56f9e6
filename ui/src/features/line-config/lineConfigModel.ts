// The line mapping: which device input feeds which Equipe line, kept in web storage and sent to the back
// end. The dialog edits a draft; only Save makes it the mapping the back end and the reflector have.
import { ignoreAlert, ignoreResolve, type RaiseAlert, type ResolveAlert } from '../../lib/alerts';
import { invoke, type Invoke } from '../../lib/invoke';
import { errorText } from '../../lib/errorText';
import { defaultMapping, type MappingEntry } from '../../lib/lines';
import { loadMapping, saveMapping } from '../../lib/mapping';
import { pageStorage } from '../../lib/prefs';
import { Store } from '../../lib/store';
import { checkMapping, mappingValid } from './mappingRules';

export interface LineConfigState {
  /** The saved mapping: the one stored, sent to the back end and shown by the reflector. */
  mapping: MappingEntry[];
  /** The dialog's rows; an opening starts them afresh from the saved mapping, so unsaved edits go. */
  draft: MappingEntry[];
  configOpen: boolean;
}

export class LineConfigModel {
  readonly store = new Store<LineConfigState>({ mapping: [], draft: [], configOpen: false });
  private readonly storage: Storage;
  private readonly call: Invoke;
  private readonly alert: RaiseAlert;
  private readonly resolveAlert: ResolveAlert;

  constructor(deps: { storage?: Storage; call?: Invoke; alert?: RaiseAlert; resolveAlert?: ResolveAlert } = {}) {
    this.storage = deps.storage ?? pageStorage();
    this.call = deps.call ?? invoke;
    this.alert = deps.alert ?? ignoreAlert;
    this.resolveAlert = deps.resolveAlert ?? ignoreResolve;
  }

  /** The back end maps the device's inputs: a mapping it did not take means wrong lines on the bus. */
  private send = (entries: MappingEntry[]): Promise<unknown> =>
    this.call('set_mapping', { entries }).then(
      (answer) => {
        this.resolveAlert('mappingFailed');
        return answer;
      },
      (e: unknown) => {
        this.alert({ key: 'mappingFailed', values: { error: errorText(e) } });
        throw e;
      },
    );

  /** Takes the stored mapping (or the default) and hands it to the back end. */
  load(): void {
    const mapping = loadMapping(this.storage);
    this.store.set({ mapping });
    this.send(mapping).catch((e: unknown) => console.warn('set_mapping failed', e));
  }

  /** Hands the saved mapping to the back end again (one that restarted). */
  sendSaved(): void {
    this.send(loadMapping(this.storage)).catch((e: unknown) => console.warn('set_mapping failed', e));
  }

  editDraft(draft: MappingEntry[]): void {
    this.store.set({ draft });
  }

  /** Saves a list as it stands; the dialog's Save goes through `saveDraft`, which checks it first. */
  saveMapping(list: readonly MappingEntry[]): void {
    const saved = saveMapping(this.storage, list, this.send);
    this.store.set({ mapping: saved });
  }

  /** Saves the draft and closes the dialog; a draft with a refused row is not saved. */
  saveDraft(): boolean {
    const { draft } = this.store.get();
    if (!mappingValid(checkMapping(draft))) return false;
    this.saveMapping(draft);
    this.setConfigOpen(false);
    return true;
  }

  /** Saves the default at once; the dialog stays open on it. */
  resetMapping(): void {
    this.saveMapping(defaultMapping);
    this.store.set((s) => ({ draft: s.mapping.map((e) => ({ ...e })) }));
  }

  /** Opening starts the draft from the saved mapping; closing (Esc, Cancel, the cross) drops it. */
  setConfigOpen(open: boolean): void {
    // The closing dialog keeps its rows while it fades out.
    this.store.set((s) =>
      open ? { configOpen: true, draft: s.mapping.map((e) => ({ ...e })) } : { configOpen: false },
    );
  }
}
