// Equipe's result codes and their short names, shared by every page that shows a result.

export const statusCodes: Readonly<Record<string, string>> = {
  '555': 'NS',
  '666': 'RET',
  '777': 'RESET',
  '888': 'WDN',
  '889': 'NO-SHOW',
  '998': 'DSQ',
  '999': 'ELI',
};

/** The code name for a value looked up by its text form ("999" and 999 both give "ELI"). */
export function statusCodeName(value: unknown): string | undefined {
  if (value === undefined || value === null) return undefined;
  const key = String(value);
  return Object.hasOwn(statusCodes, key) ? statusCodes[key] : undefined;
}
