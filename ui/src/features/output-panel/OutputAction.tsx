// The output panel's action: open a display page, or connect and disconnect an LED panel; the panel's
// last write failure, and a page no opener could open.
import { useTranslation } from 'react-i18next';
import { canConnect, isPanelType, type OutputPanelController, type OutputPanelState } from './outputPanelController';
import { AddressRow } from './PageAddresses';

interface ActionProps {
  model: OutputPanelController;
  state: OutputPanelState;
}

export function OutputAction({ model: c, state: s }: ActionProps) {
  const { t } = useTranslation();
  return (
    <div className="ms-auto">
      {s.connected ? (
        <button type="button" className="btn btn-sm btn-warning text-nowrap" onClick={() => c.disconnect()}>
          {t('connexionOutput.disconnect')}
        </button>
      ) : !isPanelType(s.type) ? (
        <button type="button" className="btn btn-sm btn-primary text-nowrap" onClick={() => void c.openPage()}>
          {t('connexionOutput.openBrowser')}
        </button>
      ) : (
        <button
          type="button"
          className="btn btn-sm btn-success text-nowrap"
          disabled={!canConnect(s)}
          onClick={() => c.connect()}
        >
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

/** The page the browser did not open: why, and its address to open by hand. */
export function OpenFailure({ state: s }: { state: OutputPanelState }) {
  const { t } = useTranslation();
  if (s.unopened === null) return null;
  return (
    <div className="mt-2" role="alert" data-testid="open-failed">
      <div className="small text-warning-emphasis mb-1">{t('console.openFailed', { error: s.unopened.error })}</div>
      <ul className="list-unstyled mb-0">
        <AddressRow url={s.unopened.url} />
      </ul>
    </div>
  );
}
