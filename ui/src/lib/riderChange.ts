// When the next rider's first message arrives, what the previous rider left behind must go.

/** The fields that belong to one rider's round; anything else (round, phase, clock flags) outlives a change. */
export const riderFields = [
  'id',
  'startNo',
  'rider',
  'horse',
  'time',
  'previousTime',
  'faults',
  'totalFaults',
  'fenceFaults',
  'timeFaults',
  'timeAdded',
  'rank',
  'timeToBeatDiff',
  'timeToBeatTime',
  'countDownDiff',
  'countDownValue',
] as const;

const present = (v: unknown) => v !== undefined && v !== null;

/** The rider changed: a different `id`, or a different `startNo` when the message carries no id. */
export function isNewRider(old: Record<string, unknown>, m: Record<string, unknown>): boolean {
  if (present(m.id)) return String(m.id) !== String(old.id);
  if (present(m.startNo)) return String(m.startNo) !== String(old.startNo);
  return false;
}

/** The old state with the previous rider's fields the message lacks set to none, ready for the merge. */
export function startClean<T extends object>(old: T, m: Record<string, unknown>): T {
  const o = old as Record<string, unknown>;
  if (!isNewRider(o, m)) return old;
  const cleared: Record<string, unknown> = { ...o };
  for (const f of riderFields) if (!(f in m) && f in cleared) cleared[f] = undefined;
  return cleared as T;
}
