// The red alarm at the top of the window while something is out: one large line per cause, readable
// from the timekeeper's chair.
import { useTranslation } from 'react-i18next';
import { useStore } from '../../hooks/useStore';
import { clockText, ongoingAlarms } from './outageHistory';
import type { OutagesModel } from './outagesModel';

export function OutageAlarm({ model }: { model: OutagesModel }) {
  const { t } = useTranslation();
  const recorded = useStore(model.store, (s) => s.recorded);
  const linkDownSinceMs = useStore(model.store, (s) => s.linkDownSinceMs);
  const alarms = ongoingAlarms(recorded, linkDownSinceMs);
  if (alarms.length === 0) return null;
  return (
    <div role="alert" className="outage-alarm bg-danger text-white rounded px-3 py-2" data-testid="outage-alarm">
      {alarms.map((a) => (
        <div key={a.cause} data-cause={a.cause}>
          <div className="fs-4 fw-bold lh-sm">{t(`outages.alarm.${a.cause}`, { time: clockText(a.sinceMs) })}</div>
          {a.detail !== '' && <div className="small text-break">{a.detail}</div>}
        </div>
      ))}
    </div>
  );
}
