// The rider on course with time, count-down and faults, following Equipe between its messages.
import { useTranslation } from 'react-i18next';
import { statusCodeName } from '../../lib/statusCodes';
import type { RiderRecord } from '../../lib/riderRecord';

const text = (v: unknown) => (v === undefined || v === null || v === '' ? undefined : String(v));

function Tile({ caption, value, testId }: { caption: string; value: string; testId: string }) {
  return (
    <div className="col-4">
      <div className="rider-tile">
        <div className="rider-tile-caption">{caption}</div>
        <div className="rider-tile-value" data-testid={testId}>
          {value}
        </div>
      </div>
    </div>
  );
}

export function RiderCardView({ rider: r }: { rider: RiderRecord }) {
  const { t } = useTranslation();
  const rank = text(r.rank);
  const id = text(r.id);
  const time = r.time ?? (r.running ? '0.0' : '—');
  const countdown = r.countDownValue ?? (r.countDown ? '0.0' : '—');
  const faults = text(r.faults) ?? '0';
  return (
    <section className="card app-card rider-card" data-testid="rider-card">
      <div className="card-header d-flex align-items-center">
        <h2 className="card-title-text">{t('timekeeping.currentRider')}</h2>
        {rank !== undefined && (
          <span className="ms-auto small" data-testid="rider-rank">
            {`${t('timekeeping.rank')}: `}
            <strong>{rank}</strong>
          </span>
        )}
      </div>
      <div className="card-body">
        <div className="rider-name" data-testid="rider-name">
          {text(r.rider) ?? '—'}
        </div>
        <div className="rider-horse text-body-secondary" data-testid="rider-horse">
          {text(r.horse) ?? '—'}
        </div>
        <div className="small tabular text-body-secondary mt-1" data-testid="rider-start">
          {`${t('timekeeping.startNo')}: ${text(r.startNo) ?? '—'}`}
          {id !== undefined && ` (${id})`}
        </div>
        <div className="row g-2 mt-2">
          <Tile caption={t('timekeeping.time')} value={time} testId="rider-time" />
          <Tile caption={t('timekeeping.countdown')} value={countdown} testId="rider-countdown" />
          <Tile caption={t('timekeeping.faults')} value={faults} testId="rider-faults" />
        </div>
        {(r.fenceFaults || r.isEliminated || r.isRetired) && (
          <div className="d-flex flex-wrap align-items-center gap-2 mt-2 small">
            {r.fenceFaults && (
              <span data-testid="rider-fence">
                {`${t('timekeeping.fencefault')}: ${statusCodeName(r.fenceFaults) ?? r.fenceFaults}`}
              </span>
            )}
            {r.isEliminated && <span className="badge text-bg-danger">{t('timekeeping.Eliminated')}</span>}
            {r.isRetired && <span className="badge text-bg-danger">{t('timekeeping.Retired')}</span>}
          </div>
        )}
      </div>
    </section>
  );
}
