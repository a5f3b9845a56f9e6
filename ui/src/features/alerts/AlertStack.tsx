// The window's alerts, newest first, each dismissible; texts in the current language, error texts as they came.
import { useTranslation } from 'react-i18next';
import { useStore } from '../../hooks/useStore';
import { errorSlot } from '../../lib/errorText';
import type { AlertsModel, ShownAlert } from './alertsModel';
import { ErrorSentence } from '../../components/ErrorSentence';

function AlertText({ alert: a }: { alert: ShownAlert }) {
  const { t } = useTranslation();
  const error = a.values?.error;
  if (error === undefined) return <>{t(`alerts.${a.key}`, a.values)}</>;
  return <ErrorSentence sentence={t(`alerts.${a.key}`, { ...a.values, error: errorSlot })} error={String(error)} />;
}

export function AlertStack({ model }: { model: AlertsModel }) {
  const { t } = useTranslation();
  const alerts = useStore(model.store, (s) => s.alerts);
  if (alerts.length === 0) return null;
  return (
    <div className="alert-stack d-flex flex-column gap-2" data-testid="alerts">
      {alerts.map((a) => (
        <div
          key={a.id}
          role="alert"
          className={`alert alert-${a.variant ?? 'danger'} alert-dismissible py-2 mb-0 small`}
          data-key={a.key}
        >
          <AlertText alert={a} />
          {a.count > 1 && <span className="badge text-bg-secondary ms-2">×{a.count}</span>}
          <button
            type="button"
            className="btn-close btn-sm"
            aria-label={t('common.close')}
            onClick={() => model.dismiss(a.id)}
          />
        </div>
      ))}
    </div>
  );
}
