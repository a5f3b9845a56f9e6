// The journal of status texts, and the debug switch that shows it and adds the bus traffic to it.
import { pushJournal } from '../../lib/journal';
import { Store } from '../../lib/store';

export interface JournalState {
  journal: string[];
  debug: boolean;
}

export class JournalModel {
  readonly store = new Store<JournalState>({ journal: [], debug: false });

  add = (entry: string): void => {
    this.store.set((s) => ({ journal: pushJournal(s.journal, entry) }));
  };

  /** Adds an entry only while debug is on; the text is built only then. */
  trace(entry: () => string): void {
    if (this.store.get().debug) this.add(entry());
  }

  toggleDebug(): void {
    this.store.set((s) => ({ debug: !s.debug }));
  }
}
