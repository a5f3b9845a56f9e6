// Pages from other sites that tried to join the bus: one alert each, with "allow".
import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { useStore } from '../../hooks/useStore';
import type { RefusedOriginsModel } from './refusedOriginsModel';

export function RefusedOrigins({ model }: { model: RefusedOriginsModel }) {
  const { t } = useTranslation();
  const refused = useStore(model.store, (s) => s.refused);
  const failure = useStore(model.store, (s) => s.allowFailure);

  // Asked only while shown.
  useEffect(() => model.poll(), [model]);

  if (refused.length === 0 && failure === null) return null;
  return (
    <section className="d-flex flex-column gap-2" data-testid="refused-origins">
      {refused.map((r) => (
        <div key={r.origin} className="alert alert-warning d-flex align-items-center gap-2 mb-0 py-2" role="alert">
          <span className="flex-grow-1 small text-break">
            {t('busGuard.refused', { origin: r.origin })}{' '}
            <span className="text-body-secondary">{t('busGuard.times', { count: r.count })}</span>
          </span>
          <button
            type="button"
            className="btn btn-sm btn-outline-warning"
            title={t('busGuard.allowTitle')}
            onClick={() => void model.allow(r.origin)}
          >
            {t('busGuard.allow')}
          </button>
        </div>
      ))}
      {failure !== null && (
        <div className="alert alert-danger mb-0 py-2 small" role="alert">
          {t('busGuard.allowFailed', failure)}
        </div>
      )}
    </section>
  );
}
