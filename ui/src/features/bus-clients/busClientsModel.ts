// Who is on the bus, asked of the back end every second, and the sign made of it.
import { busSign, parseBusClients, type BusClient, type BusSign } from '../../lib/busSign';
import { invoke, type Invoke } from '../../lib/invoke';
import { Store } from '../../lib/store';

export const busClientsPeriodMs = 1000;

export interface BusClientsState {
  /** The last answer; null before the first and after a failed request. */
  clients: BusClient[] | null;
  /** Replaced only when what it shows changes: the counters move every second, the sign seldom. */
  sign: BusSign;
  listOpen: boolean;
}

const sameSign = (a: BusSign, b: BusSign) =>
  a.state === b.state && a.certain === b.certain && a.natives === b.natives && a.client?.id === b.client?.id;

export class BusClientsModel {
  readonly store = new Store<BusClientsState>({ clients: null, sign: busSign(null), listOpen: false });
  private readonly call: Invoke;
  private timer: ReturnType<typeof setInterval> | undefined;
  private pending = false;

  constructor(deps: { call?: Invoke } = {}) {
    this.call = deps.call ?? invoke;
  }

  startPolling(): void {
    if (this.timer !== undefined) return;
    void this.poll();
    this.timer = setInterval(() => void this.poll(), busClientsPeriodMs);
  }

  stopPolling(): void {
    if (this.timer !== undefined) clearInterval(this.timer);
    this.timer = undefined;
  }

  async poll(): Promise<void> {
    if (this.pending) return;
    this.pending = true;
    let clients: BusClient[] | null = null;
    try {
      clients = parseBusClients(await this.call<unknown>('bus_clients'));
    } catch (e) {
      // Said on the sign (grey); not worth a journal line every second.
      console.debug('bus_clients failed', e);
    } finally {
      this.pending = false;
    }
    const sign = busSign(clients);
    this.store.set((s) => ({ clients, sign: sameSign(s.sign, sign) ? s.sign : sign }));
  }

  openList(): void {
    this.store.set({ listOpen: true });
  }

  closeList(): void {
    this.store.set({ listOpen: false });
  }
}
