// The timing device's health in words, in the current language, for the badge and the status line.
import { useTranslation } from 'react-i18next';
import { describeHealth, type HealthVerdict } from '../lib/deviceHealth';
import { errorSlot } from '../lib/errorText';
import { secondsText } from '../lib/numberFormat';
import type { ReadableStore } from '../lib/store';
import { useStore } from './useStore';

export type HealthStore = ReadableStore<{ verdict: HealthVerdict; expectedTickMs: number | null }>;

const tickKey = (ms: number) => (ms >= 60_000 ? '1min' : ms >= 1000 ? '1s' : '0_1s');

/**
 * `text` holds the error quoted, for a tooltip; `marked` holds `errorSlot` in its place, for a line
 * that shows the error apart.
 */
export function useHealthText(store: HealthStore): { verdict: HealthVerdict; text: string; marked: string } {
  const { t, i18n } = useTranslation();
  const verdict = useStore(store, (s) => s.verdict);
  const tick = useStore(store, (s) => s.expectedTickMs);
  const tickLabel = tick === null ? '' : t(`protocolPanel.ticks.${tickKey(tick)}`);
  const seconds = (ms: number) => secondsText(ms, i18n.language);
  return {
    verdict,
    text: describeHealth(verdict, t, seconds, tickLabel),
    marked: describeHealth(verdict, t, seconds, tickLabel, () => errorSlot),
  };
}
