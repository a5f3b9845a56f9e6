// The alerts the window shows until the operator dismisses them or their cause is gone; a repeat of a shown
// one counts up instead.
import type { AlertNote } from '../../lib/alerts';
import { Store } from '../../lib/store';

export interface ShownAlert extends AlertNote {
  id: number;
  count: number;
}

export interface AlertsState {
  alerts: ShownAlert[];
}

/** Beyond this many the oldest goes: the window must stay usable under a storm of failures. */
export const maxAlerts = 4;
/** News that needs no action goes by itself; failures and warnings stay until dismissed or resolved. */
export const infoLifetimeMs = 6000;

const sameNote = (a: AlertNote, b: AlertNote) =>
  a.key === b.key && JSON.stringify(a.values ?? {}) === JSON.stringify(b.values ?? {});

export class AlertsModel {
  readonly store = new Store<AlertsState>({ alerts: [] });
  private nextId = 1;

  raise = (note: AlertNote): void => {
    let id = 0;
    this.store.set((s) => {
      const same = s.alerts.find((a) => sameNote(a, note));
      const rest = s.alerts.filter((a) => a !== same);
      const shown: ShownAlert = same ? { ...same, count: same.count + 1 } : { ...note, id: this.nextId++, count: 1 };
      id = shown.id;
      return { alerts: [shown, ...rest].slice(0, maxAlerts) };
    });
    if (note.variant === 'info') setTimeout(() => this.dismiss(id), infoLifetimeMs);
  };

  dismiss(id: number): void {
    this.store.set((s) => ({ alerts: s.alerts.filter((a) => a.id !== id) }));
  }

  resolve = (key: string): void => {
    if (!this.store.get().alerts.some((a) => a.key === key)) return;
    this.store.set((s) => ({ alerts: s.alerts.filter((a) => a.key !== key) }));
  };
}
