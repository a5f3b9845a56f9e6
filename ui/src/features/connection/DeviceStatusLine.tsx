// One line that says whether the timing device is alive, from the back end's view of it.
import { useHealthText, type HealthStore } from '../../hooks/useHealthText';
import type { DeviceHealth } from '../../lib/deviceStatus';

const levelClass: Record<DeviceHealth['level'], string> = {
  ok: 'text-success-emphasis bg-success-subtle border-success-subtle',
  warn: 'text-warning-emphasis bg-warning-subtle border-warning-subtle',
  error: 'text-danger-emphasis bg-danger-subtle border-danger-subtle',
  off: 'text-body-secondary bg-body-tertiary border-secondary-subtle',
};

export function DeviceStatusLine({ store }: { store: HealthStore }) {
  const { health, text } = useHealthText(store);
  return (
    <div
      role="status"
      className={`device-status border rounded px-2 py-1 small ${levelClass[health.level]}`}
      data-testid="device-status"
      data-level={health.level}
      data-key={health.key}
    >
      <span className={`status-dot status-dot-${health.level}`} aria-hidden="true" />
      {text}
    </div>
  );
}
