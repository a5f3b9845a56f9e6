// The journal of status texts, shown while the debug display is on.
import { useTranslation } from 'react-i18next';
import { useStore } from '../../hooks/useStore';
import type { JournalModel } from './journalModel';

export function JournalCard({ model }: { model: JournalModel }) {
  const { t } = useTranslation();
  const journal = useStore(model.store, (s) => s.journal);
  return (
    <section className="card app-card">
      <div className="card-header">
        <h2 className="card-title-text">{t('debug.logsTitle')}</h2>
      </div>
      <div className="card-body p-2">
        {/* It scrolls: the keyboard must be able to reach it to scroll it. */}
        <pre className="journal mb-0" data-testid="journal" tabIndex={0} aria-label={t('debug.logsTitle')}>
          {journal.join('\n')}
        </pre>
      </div>
    </section>
  );
}
