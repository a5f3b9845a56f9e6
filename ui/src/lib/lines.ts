// The five Equipe timing lines, the line mapping and what the line reflector shows of it.

export interface MappingEntry {
  source: string;
  mapped: string;
}

export const timingLines = [
  { id: 'L1_A', target: 'A' },
  { id: 'L2_B', target: 'B' },
  { id: 'L3_E1', target: '1' },
  { id: 'L4_E2', target: '2' },
  { id: 'L5_E3', target: '3' },
] as const;

export type LineId = (typeof timingLines)[number]['id'];

export const defaultMapping: readonly MappingEntry[] = [
  { source: '1', mapped: 'A' },
  { source: '2', mapped: 'A' },
  { source: '3', mapped: '1' },
  { source: '4', mapped: '2' },
  { source: '5', mapped: '3' },
];

export function normaliseNode(node: unknown): string {
  return String(node ?? '')
    .trim()
    .toUpperCase();
}

export function lineForNode(node: unknown): LineId | undefined {
  const n = normaliseNode(node);
  return timingLines.find((l) => l.target === n)?.id;
}

export interface ReflectorRow {
  id: LineId;
  entry: MappingEntry;
}

/** One row per line that some entry feeds: the first such entry in mapping order. */
export function reflectorRows(mapping: readonly MappingEntry[]): ReflectorRow[] {
  const rows: ReflectorRow[] = [];
  for (const line of timingLines) {
    const entry = mapping.find((e) => normaliseNode(e.mapped) === line.target && normaliseNode(e.source) !== '');
    if (entry) rows.push({ id: line.id, entry });
  }
  return rows;
}
