// The output panel's action: open a display page, or connect and disconnect an LED panel; and the panel's
// last write failure.
import { useTranslation } from 'react-i18next';
import { canConnect, isPanelType, type OutputPanelController, type OutputPanelState } from './outputPanelController';

interface ActionProps {
  model: OutputPanelController;
  state: OutputPanelState;
}

export function OutputAction({ model: c, state: s }: ActionProps) {
  const { t } = useTranslation();
  return (
    <div className="ms-auto">
      {!isPanelType(s.type) ? (
        <button type="button" className="btn btn-sm btn-primary" onClick={() => void c.openPage()}>
          {t('connexionOutput.openBrowser')}
        </button>
      ) : s.connected ? (
        <button type="button" className="btn btn-sm btn-warning" onClick={() => c.disconnect()}>
          {t('connexionOutput.disconnect')}
        </button>
      ) : (
        <button type="button" className="btn btn-sm btn-success" disabled={!canConnect(s)} onClick={() => c.connect()}>
          {t('connexionOutput.connect')}
        </button>
      )}
    </div>
  );
}

/** Shown while a connected panel's last write failed. */
export function PanelWriteError({ state: s }: { state: OutputPanelState }) {
  const { t } = useTranslation();
  if (!isPanelType(s.type) || !s.connected || s.writeError === null) return null;
  return (
    <div className="small text-danger mt-2" data-testid="panel-write-error">
      {t('alerts.panelWriteFailed', { port: s.port, error: s.writeError })}
    </div>
  );
}
