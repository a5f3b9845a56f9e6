// The output panel's card and fold; its content is the display outputs' own component.
import { useTranslation } from 'react-i18next';
import { OutputPanel } from '../../features/output-panel/OutputPanel';
import { useStore } from '../../hooks/useStore';
import type { WindowModel } from './windowModel';

/** Only this subtree follows the running time, since the panel builds frames from it. */
function LiveOutputPanel({ model: w }: { model: WindowModel }) {
  const rider = useStore(w.rider.store, (s) => s.rider);
  const runningTime = useStore(w.store, (s) => s.runningTime);
  return (
    <OutputPanel rider={rider} runningTime={runningTime} sendPanelControl={w.sendPanelControl} alert={w.alerts.raise} />
  );
}

export function OutputPanelCard({ model: w }: { model: WindowModel }) {
  const { t } = useTranslation();
  const shown = useStore(w.store, (s) => s.showExternalPanel);
  return (
    <section className="card app-card">
      <div className="card-header d-flex align-items-center">
        <h2 className="card-title-text">{t('connexionOutput.connexionTitle')}</h2>
        <button
          type="button"
          className="btn btn-sm btn-link ms-auto fold-btn"
          title={t('connexionbox.connexionTitle')}
          aria-expanded={shown}
          onClick={() => w.toggleExternalPanel()}
        >
          {shown ? t('connexionOutput.hide') : t('connexionOutput.configure')}
        </button>
      </div>
      {shown && (
        <div className="card-body">
          <LiveOutputPanel model={w} />
        </div>
      )}
    </section>
  );
}
