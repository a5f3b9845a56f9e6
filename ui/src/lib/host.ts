// Where the page runs: inside the desktop web view, or in a browser that got it from parvolo-bridge.
import { screenPaceMs } from './screenPace';

interface DesktopHandler {
  postMessage(message: string): Promise<unknown>;
}

interface DesktopWindow {
  webkit?: { messageHandlers?: { parvolo?: DesktopHandler } };
}

/** The desktop shell's script message handler, when the page runs in its web view. */
export function desktopHandler(): DesktopHandler | undefined {
  if (typeof window === 'undefined') return undefined;
  return (window as unknown as DesktopWindow).webkit?.messageHandlers?.parvolo;
}

export function inDesktopShell(): boolean {
  return desktopHandler() !== undefined;
}

/**
 * A bus address that asks for runningTime at the screen pace: the pages show no more, and the bus
 * then sends them a tenth of the ticks. An address that names a pace of its own keeps it.
 */
export function pacedBusUrl(url: string): string {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return url;
  }
  if (!parsed.searchParams.has('runningTime')) parsed.searchParams.set('runningTime', `${screenPaceMs}ms`);
  return parsed.toString();
}

/**
 * The desktop window's bus. Here `localhost`, for the display routes `127.0.0.1`: both reach the same bus,
 * which listens on 0.0.0.0 and knows the window by its page origin (parvolo://localhost), not by the name
 * dialled. The two spellings were only written apart; `localhost` also resolves to 127.0.0.1, and the bus
 * takes no IPv6.
 */
export const desktopBusUrl = pacedBusUrl('ws://localhost:21000/');

/**
 * The bus address for the main window. The bridge may run its bus on another
 * port than 21000 (the tests do), so a page it served asks it.
 */
export async function mainBusUrl(fetchImpl: typeof fetch = fetch): Promise<string> {
  if (inDesktopShell()) return desktopBusUrl;
  const host = window.location.hostname || 'localhost';
  try {
    const res = await fetchImpl('/api/bridge', { cache: 'no-store' });
    if (res.ok) {
      const info = (await res.json()) as { wsPort?: unknown };
      if (typeof info.wsPort === 'number' && info.wsPort > 0) return pacedBusUrl(`ws://${host}:${info.wsPort}/`);
    }
  } catch {
    // Not served by the bridge (the static server or a dev server): use the default bus port.
  }
  return pacedBusUrl(`ws://${host}:21000/`);
}

/**
 * A `ws` query parameter overrides a display page's bus address (tests,
 * venues with unusual networks); it may stand before the hash or inside it.
 */
export function busUrlOverride(location: Pick<Location, 'search' | 'hash'> = window.location): string | undefined {
  const inHash = location.hash.includes('?') ? location.hash.slice(location.hash.indexOf('?')) : '';
  for (const query of [location.search, inHash]) {
    const value = new URLSearchParams(query).get('ws');
    if (value) return value;
  }
  return undefined;
}

/**
 * The bus address of the display routes: the desktop shell's own bus, else
 * port 21000 on the host the page came from; at the screen pace either way.
 */
export function displayRouteBusUrl(location: Pick<Location, 'search' | 'hash' | 'hostname'> = window.location): string {
  const override = busUrlOverride(location);
  if (override) return pacedBusUrl(override);
  // The page's own host is the window's made-up parvolo://localhost: the bus is on this computer.
  if (inDesktopShell()) return pacedBusUrl('ws://127.0.0.1:21000');
  return pacedBusUrl(`ws://${location.hostname || 'localhost'}:21000`);
}
