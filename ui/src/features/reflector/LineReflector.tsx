// One lamp per mapped Equipe line; it lights on a pulse and goes dark 150 ms later.
import { useTranslation } from 'react-i18next';
import { useStore } from '../../hooks/useStore';
import { reflectorRows, type LineId, type MappingEntry } from '../../lib/lines';
import type { ReadableStore } from '../../lib/store';
import type { ReflectorModel } from './reflectorModel';

function ReflectorRow({ model, id, entry }: { model: ReflectorModel; id: LineId; entry: MappingEntry }) {
  const { t } = useTranslation();
  const lamp = useStore(model.store, (s) => s.lamps[id]);
  return (
    <tr data-line={id}>
      <td className="lamp-cell">
        <span
          className={`lamp${lamp.led ? ' lit' : ''}`}
          data-testid={`lamp-${id}`}
          data-lit={lamp.led}
          title={lamp.led ? t('reflector.receivedTrame') : t('reflector.sleepTrame')}
        />
      </td>
      <td className="small">{`TBox: ${entry.source} → Equipe: ${entry.mapped}`}</td>
      <td className="text-end font-monospace small text-body-secondary" data-testid={`lamp-ts-${id}`}>
        {lamp.ts ?? '—'}
      </td>
    </tr>
  );
}

export interface LineReflectorProps {
  model: ReflectorModel;
  /** The line mapping, which decides the rows. */
  mapping: ReadableStore<{ mapping: readonly MappingEntry[] }>;
}

export function LineReflector({ model, mapping: mappingStore }: LineReflectorProps) {
  const { t } = useTranslation();
  const mapping = useStore(mappingStore, (s) => s.mapping);
  const rows = reflectorRows(mapping);
  return (
    <section className="card app-card">
      <div className="card-header">
        <h2 className="card-title-text">{t('reflector.title')}</h2>
      </div>
      <div className="card-body p-0">
        <table className="table table-sm align-middle mb-0 reflector-table">
          <tbody>
            {rows.length === 0 ? (
              <tr>
                <td className="text-body-secondary small px-3 py-2">{t('reflector.noRows')}</td>
              </tr>
            ) : (
              rows.map((r) => <ReflectorRow key={r.id} model={model} id={r.id} entry={r.entry} />)
            )}
          </tbody>
        </table>
      </div>
    </section>
  );
}
