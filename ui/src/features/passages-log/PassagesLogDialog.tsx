// The recorded passages with a start-to-finish calculator.
import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { ConfirmButton } from '../../components/ConfirmButton';
import { ConsoleDialog } from '../../components/ConsoleDialog';
import { useStore } from '../../hooks/useStore';
import { difference } from '../../lib/calculator';
import type { LogEntry, PassagesLogModel } from './passagesLogModel';

const titleId = 'passages-log-title';

const text = (v: unknown) => (v === undefined || v === null || v === '' ? '—' : String(v));

function Calculator({ model: c }: { model: PassagesLogModel }) {
  const { t } = useTranslation();
  const start = useStore(c.store, (s) => s.calcStart);
  const finish = useStore(c.store, (s) => s.calcFinish);
  const diff = useStore(c.store, (s) => s.calcDiff);
  return (
    <div className="row g-2 align-items-end mb-3">
      <div className="col-sm-4">
        <label className="form-label small text-body-secondary mb-1" htmlFor="calc-start">
          {t('logModal.departLabel')}
        </label>
        <input
          id="calc-start"
          className="form-control form-control-sm font-monospace"
          inputMode="numeric"
          placeholder={t('logModal.departPlaceholder')}
          value={start}
          onChange={(e) => c.setCalc({ calcStart: e.target.value })}
        />
      </div>
      <div className="col-sm-4">
        <label className="form-label small text-body-secondary mb-1" htmlFor="calc-finish">
          {t('logModal.arriveeLabel')}
        </label>
        <input
          id="calc-finish"
          className="form-control form-control-sm font-monospace"
          inputMode="numeric"
          placeholder={t('logModal.arriveePlaceholder')}
          value={finish}
          onChange={(e) => c.setCalc({ calcFinish: e.target.value })}
        />
      </div>
      <div className="col-sm-4 d-flex flex-wrap gap-1 align-items-center">
        <button
          type="button"
          className="btn btn-sm btn-primary"
          onClick={() => c.setCalc({ calcDiff: difference(start, finish) })}
        >
          {t('calc.calculate')}
        </button>
        <button
          type="button"
          className="btn btn-sm toolbar-btn"
          onClick={() => c.setCalc({ calcStart: finish, calcFinish: start })}
        >
          {t('calc.swap')}
        </button>
        <button
          type="button"
          className="btn btn-sm toolbar-btn"
          onClick={() => c.setCalc({ calcStart: '', calcFinish: '' })}
        >
          {t('calc.reset')}
        </button>
      </div>
      {diff !== null && (
        <div className="col-12">
          <span className="badge text-bg-info fs-6 font-monospace" data-testid="calc-delta">
            {t('calc.delta', { value: diff })}
          </span>
        </div>
      )}
    </div>
  );
}

function PassageRows({ model: c, entries }: { model: PassagesLogModel; entries: LogEntry[] }) {
  const { t } = useTranslation();
  const rows = useMemo(
    () =>
      entries
        .filter((e) => e.type === 'PulseRow')
        .map((e) => e.payload)
        .sort((a, b) => Number(a.timeTicks) - Number(b.timeTicks)),
    [entries],
  );
  if (entries.length === 0) {
    return (
      <tr>
        <td colSpan={4} className="text-center text-body-secondary py-3">
          {t('logModal.empty')}
        </td>
      </tr>
    );
  }
  return (
    <>
      {rows.map((p, i) => (
        <tr key={`${String(p.timeTicks)}-${i}`} data-testid="passage-row" data-test={c.isTest(p)}>
          <td className="font-monospace text-nowrap passage-time">{text(p.time)}</td>
          <td className="text-nowrap" title={t('logModal.equipeNode')}>
            <span className="badge text-bg-secondary">{text(p.node)}</span>
            {c.isTest(p) && (
              <span className="badge text-bg-info ms-1" title={t('glance.testMarkTitle')}>
                {t('glance.testMark')}
              </span>
            )}
          </td>
          <td className="passage-who">
            <div className="text-truncate">{text(p.rider)}</div>
            <div className="small text-body-secondary text-truncate">{text(p.horse)}</div>
          </td>
          <td className="passage-actions">
            <div className="d-flex flex-column gap-1">
              <button
                type="button"
                className="btn btn-sm btn-outline-success text-nowrap"
                onClick={() => c.setCalc({ calcStart: String(p.timeTicks) })}
              >
                {t('logModal.toStart')}
              </button>
              <button
                type="button"
                className="btn btn-sm btn-outline-warning text-nowrap"
                onClick={() => c.setCalc({ calcFinish: String(p.timeTicks) })}
              >
                {t('logModal.toFinish')}
              </button>
            </div>
          </td>
        </tr>
      ))}
    </>
  );
}

export function PassagesLogDialog({ model: c }: { model: PassagesLogModel }) {
  const { t } = useTranslation();
  const open = useStore(c.store, (s) => s.logOpen);
  const entries = useStore(c.store, (s) => s.eventLog);
  return (
    <ConsoleDialog show={open} onHide={() => c.closeLog()} titleId={titleId} title={t('logModal.title')} close="button">
      <Calculator model={c} />
      <div className="d-flex flex-wrap justify-content-end gap-2 mb-2">
        <button type="button" className="btn btn-sm toolbar-btn text-nowrap" onClick={() => c.exportCsv()}>
          {t('passages.exportCsv')}
        </button>
        <ConfirmButton
          label={t('common.clear')}
          question={t('confirm.clearPassagesLog')}
          className="btn btn-sm btn-outline-danger text-nowrap"
          testId="clear-log"
          onConfirm={() => void c.clearLog()}
        />
      </div>
      <div className="passages-scroll">
        <table className="table table-sm table-hover align-middle mb-0 passages-table">
          <thead className="sticky-top">
            <tr>
              <th className="small text-body-secondary">{t('passages.time')}</th>
              <th className="small text-body-secondary">{t('passages.line')}</th>
              <th className="small text-body-secondary">{t('passages.riderHorse')}</th>
              <th>
                <span className="visually-hidden">{t('logModal.actions')}</span>
              </th>
            </tr>
          </thead>
          <tbody>
            <PassageRows model={c} entries={entries} />
          </tbody>
        </table>
      </div>
    </ConsoleDialog>
  );
}
