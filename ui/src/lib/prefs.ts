// The window's preferences in web storage, stored as text.

export const prefKeys = {
  dtrOnConnect: 'dtrOnConnect',
  showProtocolPanel: 'showProtocolPanel',
  showExternalPanel: 'showExternalPanel',
  otherPort: 'otherPort',
} as const;

function read(storage: Storage, key: string): string | null {
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

/** DTR on connect is on only for "1". */
export const readDtrOnConnect = (storage: Storage) => read(storage, prefKeys.dtrOnConnect) === '1';

/** A panel is shown unless "0" is stored. */
export const readPanelShown = (storage: Storage, key: string) => read(storage, key) !== '0';

/** The port path typed under "Other port…"; empty when none. */
export const readText = (storage: Storage, key: string) => read(storage, key) ?? '';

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
