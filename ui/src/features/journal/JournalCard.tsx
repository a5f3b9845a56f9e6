// The journal of status texts, shown while the debug display is on.
import { useTranslation } from 'react-i18next';
import { useWindow } from '../main-window/windowContext';

export function JournalCard() {
  const { t } = useTranslation();
  const journal = useWindow((s) => s.journal);
  return (
    <section className="card app-card">
      <div className="card-header">
        <h2 className="card-title-text">{t('debug.logsTitle')}</h2>
      </div>
      <div className="card-body p-2">
        <pre className="journal mb-0" data-testid="journal">
          {journal.join('\n')}
        </pre>
      </div>
    </section>
  );
}
