// The output panel's card and fold; folding hides the controls while the panel keeps running.
import { useTranslation } from 'react-i18next';
import { OutputPanel } from '../../features/output-panel/OutputPanel';
import { useStore } from '../../hooks/useStore';
import type { WindowModel } from './windowModel';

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
          <OutputPanel model={w.outputPanel} />
        </div>
      )}
    </section>
  );
}
