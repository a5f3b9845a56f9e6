// The port last connected, kept for "connect at start": by its stable name when the back end knows
// one (an adapter keeps it when it comes back under another ttyUSB number), else by its short name.
import { extractPortName, parsePortLabel } from '../../lib/portName';
import { readRecord, writeRecord } from '../../lib/prefs';

export interface RememberedPort {
  /** The short name, or the path as typed under "Other port…". */
  name: string;
  /** The stable name of the label (by-id, else by-path), when it had one. */
  link: string | null;
  /** Typed under "Other port…": opened as typed, never looked up in the list. */
  typed: boolean;
}

export const lastPortKey = 'lastPort';

const none: RememberedPort = { name: '', link: null, typed: false };

const accept = {
  name: (v: unknown) => typeof v === 'string',
  link: (v: unknown) => v === null || typeof v === 'string',
  typed: (v: unknown) => typeof v === 'boolean',
};

/** The remembered port, or null when none was ever connected. */
export function readLastPort(storage: Storage): RememberedPort | null {
  const port = readRecord(storage, lastPortKey, none, accept);
  return port.name.trim() === '' ? null : port;
}

export function writeLastPort(storage: Storage, port: RememberedPort): void {
  writeRecord(storage, lastPortKey, port);
}

/** What to remember of a port just connected, chosen in the list or typed. */
export function portToRemember(selected: string, typed: boolean, labels: readonly string[]): RememberedPort {
  if (typed) return { name: selected, link: null, typed: true };
  const label = labels.find((l) => extractPortName(l) === selected);
  return { name: selected, link: label === undefined ? null : parsePortLabel(label).link, typed: false };
}

/** The short name to select for the remembered port: the label with its stable name first, then its name. */
export function findRemembered(port: RememberedPort, labels: readonly string[]): string | null {
  const byLink = port.link === null ? undefined : labels.find((l) => parsePortLabel(l).link === port.link);
  const label = byLink ?? labels.find((l) => extractPortName(l) === port.name);
  return label === undefined ? null : extractPortName(label);
}
