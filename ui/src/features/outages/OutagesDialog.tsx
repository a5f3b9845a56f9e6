// The outage history beside the passages log: when, how long, what was out and why; exported as CSV
// and cleared on confirmation.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ConfirmButton } from '../../components/ConfirmButton';
import { ConsoleDialog } from '../../components/ConsoleDialog';
import { useStore } from '../../hooks/useStore';
import { dateTimeText, durationText, historyRows, type Outage } from './outageHistory';
import { outagePollMs, type OutagesModel } from './outagesModel';

const titleId = 'outages-title';

/** The time now, moving on while shown, for the length of an outage still going on. */
function useNow(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), outagePollMs);
    return () => clearInterval(timer);
  }, []);
  return now;
}

function OutageRow({ outage: o, now }: { outage: Outage; now: number }) {
  const { t } = useTranslation();
  return (
    <tr data-testid="outage-row" data-cause={o.cause} data-ongoing={o.endMs === null}>
      <td className="font-monospace text-nowrap">{dateTimeText(o.startMs)}</td>
      <td className="font-monospace text-nowrap">
        {o.endMs === null ? (
          <span className="badge text-bg-danger">{t('outages.ongoing')}</span>
        ) : (
          dateTimeText(o.endMs)
        )}
      </td>
      <td className="text-nowrap">{durationText((o.endMs ?? now) - o.startMs)}</td>
      <td>
        {t(`outages.cause.${o.cause}`)}
        {o.unsaved && <div className="small text-warning-emphasis">{t('outages.unsaved')}</div>}
      </td>
      <td className="small text-break">{o.detail}</td>
    </tr>
  );
}

function OutageRows({ model }: { model: OutagesModel }) {
  const { t } = useTranslation();
  const recorded = useStore(model.store, (s) => s.recorded);
  const unsaved = useStore(model.store, (s) => s.unsaved);
  const linkDownSinceMs = useStore(model.store, (s) => s.linkDownSinceMs);
  const now = useNow();
  const rows = historyRows(recorded, unsaved, linkDownSinceMs);
  if (rows.length === 0) {
    return (
      <tr>
        <td colSpan={5} className="text-center text-body-secondary py-3">
          {t('outages.empty')}
        </td>
      </tr>
    );
  }
  return (
    <>
      {rows.map((o) => (
        <OutageRow key={o.id} outage={o} now={now} />
      ))}
    </>
  );
}

export function OutagesDialog({ model }: { model: OutagesModel }) {
  const { t } = useTranslation();
  const open = useStore(model.store, (s) => s.historyOpen);
  return (
    <ConsoleDialog
      show={open}
      onHide={() => model.closeHistory()}
      titleId={titleId}
      title={t('outages.title')}
      close="button"
    >
      <div className="d-flex flex-wrap justify-content-end gap-2 mb-2">
        <button type="button" className="btn btn-sm toolbar-btn text-nowrap" onClick={() => model.exportCsv()}>
          {t('passages.exportCsv')}
        </button>
        <ConfirmButton
          label={t('common.clear')}
          question={t('outages.confirmClear')}
          className="btn btn-sm btn-outline-danger text-nowrap"
          testId="clear-outages"
          onConfirm={() => void model.clear()}
        />
      </div>
      <div className="table-responsive">
        <table className="table table-sm align-middle mb-0 small" data-testid="outages-table">
          <thead>
            <tr>
              <th className="text-body-secondary">{t('outages.start')}</th>
              <th className="text-body-secondary">{t('outages.end')}</th>
              <th className="text-body-secondary">{t('outages.duration')}</th>
              <th className="text-body-secondary">{t('outages.causeTitle')}</th>
              <th className="text-body-secondary">{t('outages.detail')}</th>
            </tr>
          </thead>
          <tbody>
            <OutageRows model={model} />
          </tbody>
        </table>
      </div>
    </ConsoleDialog>
  );
}
