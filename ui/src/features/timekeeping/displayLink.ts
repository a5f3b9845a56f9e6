// What the two display pages share: a bus link that comes back by itself, and the full-screen toggle.
import { useEffect } from 'react';
import { BusConnection, type BusListener, type ReconnectPolicy } from '../../lib/bus';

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

function toggleFullScreen(): void {
  if (document.fullscreenElement) {
    void document.exitFullscreen().catch(() => undefined);
  } else {
    void document.documentElement.requestFullscreen?.().catch(() => undefined);
  }
}

/** F (either case) or a double-click anywhere toggles full screen for the whole page. */
export function useFullScreenToggle(): void {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.ctrlKey || e.metaKey || e.altKey || e.repeat) return;
      if (e.key === 'f' || e.key === 'F') toggleFullScreen();
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('dblclick', toggleFullScreen);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('dblclick', toggleFullScreen);
    };
  }, []);
}
