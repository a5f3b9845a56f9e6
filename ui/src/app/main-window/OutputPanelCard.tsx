// The output panel's card and fold; folding hides the controls while the panel keeps running.
import { useTranslation } from 'react-i18next';
import { OutputPanel } from '../../features/output-panel/OutputPanel';
import { useStore } from '../../hooks/useStore';
import type { WindowModel } from './windowModel';

/** Folded, the card still says that a panel is being driven. */
function ActivePanelBadge({ model: w }: { model: WindowModel }) {
  const { t } = useTranslation();
  const connected = useStore(w.outputPanel.store, (s) => s.connected);
  const type = useStore(w.outputPanel.store, (s) => s.type);
  const port = useStore(w.outputPanel.store, (s) => s.port);
  if (!connected) return null;
  return (
    <span className="badge text-bg-success text-truncate ms-2 panel-active" data-testid="panel-active">
      {t('connexionOutput.panelActive', { type, port })}
    </span>
  );
}

export function OutputPanelCard({ model: w }: { model: WindowModel }) {
  const { t } = useTranslation();
  const shown = useStore(w.store, (s) => s.showExternalPanel);
  return (
    <section className="card app-card">
      <div className="card-header d-flex align-items-center">
        <h2 className="card-title-text">{t('connexionOutput.connexionTitle')}</h2>
        {!shown && <ActivePanelBadge model={w} />}
        <button
          type="button"
          className="btn btn-sm btn-link ms-auto fold-btn"
          title={t('console.outputFoldTitle')}
          aria-expanded={shown}
          onClick={() => w.toggleExternalPanel()}
        >
          {shown ? t('connexionOutput.hide') : t('connexionOutput.configure')}
        </button>
      </div>
      {shown && (
        <div className="card-body">
          <OutputPanel model={w.outputPanel} />
        </div>
      )}
    </section>
  );
}
