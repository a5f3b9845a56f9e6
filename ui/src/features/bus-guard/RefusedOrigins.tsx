// Pages from other sites that tried to join the bus: one alert each, with "allow".
import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { allowOrigin, fetchRefusedOrigins, type RefusedOrigin } from './refusedOrigins';

const pollMs = 3000;

export function RefusedOrigins({ pollEvery = pollMs }: { pollEvery?: number }) {
  const { t } = useTranslation();
  const [refused, setRefused] = useState<RefusedOrigin[]>([]);
  const [error, setError] = useState<string | null>(null);

  const refresh = useCallback(() => {
    fetchRefusedOrigins()
      .then(setRefused)
      .catch(() => {
        // The back end is unreachable: the connection card already says so.
      });
  }, []);

  useEffect(() => {
    refresh();
    const timer = setInterval(refresh, pollEvery);
    return () => clearInterval(timer);
  }, [refresh, pollEvery]);

  const allow = (origin: string) => {
    setError(null);
    allowOrigin(origin)
      .then(refresh)
      .catch((e: unknown) => setError(t('busGuard.allowFailed', { origin, error: String(e) })));
  };

  if (refused.length === 0 && error === null) return null;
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
            onClick={() => allow(r.origin)}
          >
            {t('busGuard.allow')}
          </button>
        </div>
      ))}
      {error !== null && (
        <div className="alert alert-danger mb-0 py-2 small" role="alert">
          {error}
        </div>
      )}
    </section>
  );
}
