// One lamp per mapped Equipe line; it lights on a pulse and goes dark 150 ms later.
import { useTranslation } from 'react-i18next';
import { ConfirmButton } from '../../components/ConfirmButton';
import { useStore } from '../../hooks/useStore';
import { reflectorRows, timingLines, type LineId, type MappingEntry } from '../../lib/lines';
import type { ReadableStore } from '../../lib/store';
import type { ReflectorModel } from './reflectorModel';

/** A rider on course: a test impulse would reach Equipe as a real passage. */
export interface TestImpulse {
  send: (target: string) => void;
  onCourse: ReadableStore<{ rider: { running: boolean; countDown: boolean } }>;
}

function TestButton({ target, test }: { target: string; test: TestImpulse }) {
  const { t } = useTranslation();
  const onCourse = useStore(test.onCourse, (s) => s.rider.running || s.rider.countDown);
  return (
    <ConfirmButton
      label={t('reflector.test')}
      title={t('reflector.testTitle', { line: target })}
      question={t('reflector.testOnCourse')}
      ask={onCourse}
      className="btn btn-sm btn-outline-info py-0 px-2 text-nowrap"
      testId={`test-impulse-${target}`}
      onConfirm={() => test.send(target)}
    />
  );
}

function ReflectorRow({
  model,
  id,
  target,
  entry,
  test,
}: {
  model: ReflectorModel;
  id: LineId;
  target: string;
  entry: MappingEntry;
  test?: TestImpulse;
}) {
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
      {test && (
        <td className="text-end test-cell">
          <TestButton target={target} test={test} />
        </td>
      )}
    </tr>
  );
}

export interface LineReflectorProps {
  model: ReflectorModel;
  /** The line mapping, which decides the rows. */
  mapping: ReadableStore<{ mapping: readonly MappingEntry[] }>;
  /** A test impulse per line, through the bus trigger. */
  test?: TestImpulse;
}

export function LineReflector({ model, mapping: mappingStore, test }: LineReflectorProps) {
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
              rows.map((r) => (
                <ReflectorRow
                  key={r.id}
                  model={model}
                  id={r.id}
                  target={timingLines.find((l) => l.id === r.id)?.target ?? ''}
                  entry={r.entry}
                  test={test}
                />
              ))
            )}
          </tbody>
        </table>
      </div>
    </section>
  );
}
