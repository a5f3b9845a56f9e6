// One line that says whether the timing device is alive, from the back end's view of it.
import { useHealthText, type HealthStore } from '../../hooks/useHealthText';
import type { HealthVerdict } from '../../lib/deviceHealth';
import { ErrorSentence } from '../../components/ErrorSentence';

const levelClass: Record<HealthVerdict['level'], string> = {
  ok: 'text-success-emphasis bg-success-subtle border-success-subtle',
  warn: 'text-warning-emphasis bg-warning-subtle border-warning-subtle',
  error: 'text-danger-emphasis bg-danger-subtle border-danger-subtle',
  off: 'text-body-secondary bg-body-tertiary border-secondary-subtle',
};

export function DeviceHealthLine({ store }: { store: HealthStore }) {
  const { verdict, marked } = useHealthText(store);
  return (
    <div
      role="status"
      className={`device-health border rounded px-2 py-1 small ${levelClass[verdict.level]}`}
      data-testid="device-health"
      data-level={verdict.level}
      data-key={verdict.key}
    >
      <span className={`status-dot status-dot-${verdict.level}`} aria-hidden="true" />
      <span>
        <ErrorSentence sentence={marked} error={verdict.error} />
      </span>
    </div>
  );
}
