// What the bar's clock badge says. The running time is this computer's clock relayed by the back end,
// so it stands for the device only while the device is talking: otherwise the badge shows no time at
// all, rather than a last time that, greyed or not, reads from across the room like a clock still going.
import type { HealthVerdict } from '../../lib/deviceHealth';

/** The badge's text while the device is not live. */
export const noTime = '—';

/** Bytes arrived from the device within the live window. */
export const deviceLive = (verdict: HealthVerdict): boolean => verdict.level === 'ok' && verdict.key === 'live';

export function clockBadgeText(live: boolean, runningTime: { time: string } | null): string {
  return live && runningTime ? runningTime.time : noTime;
}
