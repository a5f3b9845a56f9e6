// The display pages' bus link, which comes back by itself.
import { BusConnection, type BusListener, type ReconnectPolicy } from './bus';

// A scoreboard on an arena screen must come back after a bridge restart without anyone touching it.
export const displayReconnect: ReconnectPolicy = { firstDelayMs: 500, maxDelayMs: 5000 };

/** Opens a self-reconnecting link; the returned function closes it for good. */
export function openDisplayLink(
  url: string,
  listener: BusListener,
  makeSocket?: ConstructorParameters<typeof BusConnection>[0],
): () => void {
  const bus = new BusConnection(makeSocket, displayReconnect);
  const unsubscribe = bus.subscribe(listener);
  bus.connect(url);
  return () => {
    unsubscribe();
    bus.close();
  };
}
