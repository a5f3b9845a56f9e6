// The window's preferences in web storage, stored as text. Where the storage refuses (blocked by the
// browser, full), a read finds the default and a write holds for this page only.

export const prefKeys = {
  dtrOnConnect: 'dtrOnConnect',
  showProtocolPanel: 'showProtocolPanel',
  showExternalPanel: 'showExternalPanel',
  otherPort: 'otherPort',
  protocolSettings: 'protocolSettings',
  sounds: 'sounds',
  testPulses: 'testPulses',
} as const;

const refused = (): never => {
  throw new Error('web storage unavailable');
};

/** Stands in where the browser refuses the page its storage at all. */
const unavailableStorage: Storage = {
  length: 0,
  clear: refused,
  getItem: refused,
  key: refused,
  removeItem: refused,
  setItem: refused,
};

/** The page's web storage; a browser that blocks it throws on the mere access. */
export function pageStorage(): Storage {
  try {
    return localStorage;
  } catch {
    return unavailableStorage;
  }
}

/** The stored text, or null when there is none or the storage refuses. */
export function readStored(storage: Storage, key: string): string | null {
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

export function removeStored(storage: Storage, key: string): void {
  try {
    storage.removeItem(key);
  } catch {
    // Storage unavailable: nothing was kept either.
  }
}

/** DTR on connect is on only for "1". */
export const readDtrOnConnect = (storage: Storage) => readStored(storage, prefKeys.dtrOnConnect) === '1';

/** A panel is shown unless "0" is stored. */
export const readPanelShown = (storage: Storage, key: string) => readStored(storage, key) !== '0';

/** The port path typed under "Other port…"; empty when none. */
export const readText = (storage: Storage, key: string) => readStored(storage, key) ?? '';

export function writeText(storage: Storage, key: string, value: string): void {
  try {
    storage.setItem(key, value);
  } catch {
    // Storage unavailable: the value holds for this page only.
  }
}

export function writeFlag(storage: Storage, key: string, on: boolean): void {
  try {
    storage.setItem(key, on ? '1' : '0');
  } catch {
    // Storage unavailable: the choice holds for this page only.
  }
}

/**
 * A stored JSON record: the stored members that `accept` keeps, over the defaults. A member that is
 * missing or not valid keeps its default, so a stored record from another version never breaks the start.
 */
export function readRecord<T extends object>(
  storage: Storage,
  key: string,
  defaults: T,
  accept: { [K in keyof T]: (v: unknown) => boolean },
): T {
  const text = readStored(storage, key);
  if (text === null) return { ...defaults };
  let stored: unknown;
  try {
    stored = JSON.parse(text);
  } catch {
    return { ...defaults };
  }
  if (typeof stored !== 'object' || stored === null) return { ...defaults };
  const out = { ...defaults };
  for (const k of Object.keys(defaults) as (keyof T)[]) {
    const v = (stored as Record<string, unknown>)[k as string];
    if (accept[k](v)) out[k] = v as T[typeof k];
  }
  return out;
}

export function writeRecord(storage: Storage, key: string, value: object): void {
  try {
    storage.setItem(key, JSON.stringify(value));
  } catch {
    // Storage unavailable: the choice holds for this page only.
  }
}
