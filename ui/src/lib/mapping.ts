// Loading and saving the line mapping in web storage.
import { defaultMapping, type MappingEntry } from './lines';
import { readStored, removeStored, writeText } from './prefs';

export const mappingKey = 'lineMapping';

/** Trims both names and drops rows where either is empty. */
export function cleanMapping(list: readonly MappingEntry[]): MappingEntry[] {
  return list
    .map((e) => ({ source: String(e.source ?? '').trim(), mapped: String(e.mapped ?? '').trim() }))
    .filter((e) => e.source !== '' && e.mapped !== '');
}

function isMapping(v: unknown): v is MappingEntry[] {
  return (
    Array.isArray(v) &&
    v.every((e) => typeof e === 'object' && e !== null && typeof e.source === 'string' && typeof e.mapped === 'string')
  );
}

/** The stored mapping; a stored text that does not read as a mapping is removed and the default used. */
export function loadMapping(storage: Storage): MappingEntry[] {
  const text = readStored(storage, mappingKey);
  if (text === null) return defaultMapping.map((e) => ({ ...e }));
  try {
    const value: unknown = JSON.parse(text);
    if (isMapping(value)) return value.map((e) => ({ source: e.source, mapped: e.mapped }));
    console.warn('lineMapping: stored value is not a mapping list, using the default');
  } catch (e) {
    console.warn('lineMapping: stored value does not parse, using the default', e);
  }
  removeStored(storage, mappingKey);
  return defaultMapping.map((e) => ({ ...e }));
}

/** Stores the cleaned list and hands it to the back end; returns the list that became the working list. */
export function saveMapping(
  storage: Storage,
  list: readonly MappingEntry[],
  send: (entries: MappingEntry[]) => Promise<unknown>,
): MappingEntry[] {
  const cleaned = cleanMapping(list);
  writeText(storage, mappingKey, JSON.stringify(cleaned));
  send(cleaned).catch((e: unknown) => console.warn('set_mapping failed', e));
  return cleaned;
}
