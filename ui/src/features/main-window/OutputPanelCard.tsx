// The output panel's card and fold; its content is the display outputs' own component.
import { useTranslation } from 'react-i18next';
import { OutputPanel } from '../output-panel/OutputPanel';
import { useController, useWindow } from './windowContext';

/** Only this subtree follows the running time, since the panel builds frames from it. */
function LiveOutputPanel() {
  const c = useController();
  const rider = useWindow((s) => s.rider);
  const runningTime = useWindow((s) => s.runningTime);
  return <OutputPanel rider={rider} runningTime={runningTime} sendPanelControl={c.sendPanelControl} />;
}

export function OutputPanelCard() {
  const { t } = useTranslation();
  const c = useController();
  const shown = useWindow((s) => s.showExternalPanel);
  return (
    <section className="card app-card">
      <div className="card-header d-flex align-items-center">
        <h2 className="card-title-text">{t('connexionOutput.connexionTitle')}</h2>
        <button
          type="button"
          className="btn btn-sm btn-link ms-auto fold-btn"
          title={t('connexionbox.connexionTitle')}
          aria-expanded={shown}
          onClick={() => c.toggleExternalPanel()}
        >
          {shown ? t('connexionOutput.hide') : t('connexionOutput.configure')}
        </button>
      </div>
      {shown && (
        <div className="card-body">
          <LiveOutputPanel />
        </div>
      )}
    </section>
  );
}
