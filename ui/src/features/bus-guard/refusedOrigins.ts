// Pages from other sites that the bus refused, and allowing one of them.
import { invoke } from '../../lib/invoke';

export interface RefusedOrigin {
  origin: string;
  count: number;
  lastTicks: number;
}

type Call = (name: string, args?: Record<string, unknown>) => Promise<unknown>;

function isRefusedOrigin(value: unknown): value is RefusedOrigin {
  if (typeof value !== 'object' || value === null) return false;
  const v = value as Record<string, unknown>;
  return typeof v.origin === 'string' && typeof v.count === 'number' && typeof v.lastTicks === 'number';
}

/** The refused origins, most recent first; an answer of another shape gives none. */
export async function fetchRefusedOrigins(call: Call = invoke): Promise<RefusedOrigin[]> {
  const answer = await call('bus_refused_origins');
  return Array.isArray(answer) ? answer.filter(isRefusedOrigin) : [];
}

/** Adds the origin to the saved allow-list; rejects with the back end's error text. */
export async function allowOrigin(origin: string, call: Call = invoke): Promise<void> {
  await call('bus_allow_origin', { origin });
}
