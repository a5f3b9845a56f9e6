// The timing device's health in words, in the current language, for the badge and the status line.
import { useTranslation } from 'react-i18next';
import { describeHealth, type HealthVerdict } from '../lib/deviceHealth';
import { secondsText } from '../lib/numberFormat';
import type { ReadableStore } from '../lib/store';
import { useStore } from './useStore';

export type HealthStore = ReadableStore<{ verdict: HealthVerdict; expectedTickMs: number | null }>;

const tickKey = (ms: number) => (ms >= 60_000 ? '1min' : ms >= 1000 ? '1s' : '0_1s');

export function useHealthText(store: HealthStore): { verdict: HealthVerdict; text: string } {
  const { t, i18n } = useTranslation();
  const verdict = useStore(store, (s) => s.verdict);
  const tick = useStore(store, (s) => s.expectedTickMs);
  const tickLabel = tick === null ? '' : t(`protocolPanel.ticks.${tickKey(tick)}`);
  return { verdict, text: describeHealth(verdict, t, (ms) => secondsText(ms, i18n.language), tickLabel) };
}
