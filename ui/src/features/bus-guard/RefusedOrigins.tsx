// Pages from other sites that tried to join the bus: one alert each, to allow (after a question) or
// dismiss; and the sites allowed so far, the saved ones with Revoke.
import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { ConfirmButton } from '../../components/ConfirmButton';
import { ErrorSentence } from '../../components/ErrorSentence';
import { useStore } from '../../hooks/useStore';
import { errorSlot } from '../../lib/errorText';
import { shownRefusals, type RefusedOriginsModel } from './refusedOriginsModel';

function AllowedSites({ model }: { model: RefusedOriginsModel }) {
  const { t } = useTranslation();
  const allowed = useStore(model.store, (s) => s.allowed);
  const failure = useStore(model.store, (s) => s.revokeFailure);
  return (
    <details className="allowed-sites small" data-testid="allowed-sites">
      <summary>{t('sites.allowedTitle', { count: allowed.length })}</summary>
      <ul className="list-unstyled mb-0 mt-1 d-flex flex-column gap-1">
        {allowed.map((a) => (
          <li key={a.origin} className="d-flex align-items-center gap-2" data-origin={a.origin}>
            <span className="flex-grow-1 text-break font-monospace">{a.origin}</span>
            {a.saved ? (
              <ConfirmButton
                label={t('sites.revoke')}
                question={t('sites.revokeQuestion', { origin: a.origin })}
                className="btn btn-sm btn-outline-warning py-0"
                testId={`revoke-${a.origin}`}
                onConfirm={() => void model.revoke(a.origin)}
              />
            ) : (
              <span className="badge text-bg-secondary" title={t('sites.commandLineTitle')}>
                {t('sites.commandLine')}
              </span>
            )}
          </li>
        ))}
      </ul>
      {failure !== null && (
        <div className="alert alert-danger mb-0 mt-1 py-2" role="alert">
          <ErrorSentence sentence={t('sites.revokeFailed', { ...failure, error: errorSlot })} error={failure.error} />
        </div>
      )}
    </details>
  );
}

export function RefusedOrigins({ model }: { model: RefusedOriginsModel }) {
  const { t } = useTranslation();
  const refused = useStore(model.store, (s) => s.refused);
  const dismissed = useStore(model.store, (s) => s.dismissed);
  const failure = useStore(model.store, (s) => s.allowFailure);
  const anyAllowed = useStore(model.store, (s) => s.allowed.length > 0 || s.revokeFailure !== null);
  const shown = shownRefusals(refused, dismissed);

  // Asked only while shown.
  useEffect(() => model.poll(), [model]);

  if (shown.length === 0 && failure === null && !anyAllowed) return null;
  return (
    <section className="d-flex flex-column gap-2" data-testid="refused-origins">
      {shown.map((r) => (
        <div
          key={r.origin}
          className="alert alert-warning d-flex flex-wrap align-items-center gap-2 mb-0 py-2"
          role="alert"
          data-origin={r.origin}
        >
          <span className="flex-grow-1 small text-break">
            {t('busGuard.refused', { origin: r.origin })}{' '}
            <span className="text-body-secondary">{t('busGuard.times', { count: r.count })}</span>
          </span>
          <ConfirmButton
            label={t('busGuard.allow')}
            title={t('busGuard.allowTitle')}
            question={t('sites.allowQuestion', { origin: r.origin })}
            className="btn btn-sm btn-outline-warning"
            testId={`allow-${r.origin}`}
            onConfirm={() => void model.allow(r.origin)}
          />
          <button
            type="button"
            className="btn-close btn-sm"
            aria-label={t('sites.dismiss')}
            title={t('sites.dismiss')}
            onClick={() => model.dismiss(r.origin)}
          />
        </div>
      ))}
      {failure !== null && (
        <div className="alert alert-danger mb-0 py-2 small" role="alert">
          <ErrorSentence sentence={t('busGuard.allowFailed', { ...failure, error: errorSlot })} error={failure.error} />
        </div>
      )}
      {anyAllowed && <AllowedSites model={model} />}
    </section>
  );
}
