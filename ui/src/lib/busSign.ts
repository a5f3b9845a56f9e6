// Who is on the bus, from the back end's bus_clients answer, and the sign the window shows of it.

/** native: a program without an Origin header (the competition software); the others are browser pages. */
export type BusClientKind = 'native' | 'window' | 'page' | 'site';

export interface BusClient {
  id: number;
  kind: BusClientKind | string;
  origin: string | null;
  /** address:port of the client's end. */
  remote: string;
  /** When it connected, UTC epoch milliseconds. */
  sinceMs: number;
  /** Texts the bus sent it, and texts it sent. */
  sent: number;
  received: number;
  /** Texts waiting for it, and texts it missed by falling behind. */
  lag: number;
  lost: number;
  /** It has sent an `output`: only the competition software does. */
  sentOutput: boolean;
}

const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

function parseClient(value: unknown): BusClient | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.kind !== 'string' || typeof v.remote !== 'string') return null;
  return {
    id: num(v.id),
    kind: v.kind,
    origin: typeof v.origin === 'string' ? v.origin : null,
    remote: v.remote,
    sinceMs: num(v.sinceMs),
    sent: num(v.sent),
    received: num(v.received),
    lag: num(v.lag),
    lost: num(v.lost),
    sentOutput: v.sentOutput === true,
  };
}

/** The clients of a bus_clients answer; null when the answer is not a list (nothing is known then). */
export function parseBusClients(value: unknown): BusClient[] | null {
  if (!Array.isArray(value)) return null;
  return value.map(parseClient).filter((c): c is BusClient => c !== null);
}

export interface BusSign {
  /** ok: the competition software is there; none: it is not; unknown: the back end did not say. */
  state: 'ok' | 'none' | 'unknown';
  /** It has sent results, so it is the competition software for certain; else it is presumed from its kind. */
  certain: boolean;
  /** The client the sign speaks of: the one that sent results, else the longest connected native one. */
  client: BusClient | null;
  /** How many native clients are on the bus. */
  natives: number;
}

/** The sign for a list of clients; null (the list is unknown) is never taken for a connection. */
export function busSign(clients: readonly BusClient[] | null): BusSign {
  if (clients === null) return { state: 'unknown', certain: false, client: null, natives: 0 };
  const natives = clients.filter((c) => c.kind === 'native').sort((a, b) => a.sinceMs - b.sinceMs);
  if (natives.length === 0) return { state: 'none', certain: false, client: null, natives: 0 };
  const sure = natives.find((c) => c.sentOutput);
  return { state: 'ok', certain: sure !== undefined, client: sure ?? natives[0], natives: natives.length };
}
