// One row per mapped Equipe line: its lamp, its cell's battery and signal, its last time and a test impulse.
import { useTranslation } from 'react-i18next';
import { ConfirmButton } from '../../components/ConfirmButton';
import { useStore } from '../../hooks/useStore';
import { silentAfterMs } from '../../lib/cells';
import { reflectorRows, timingLines, type LineId, type MappingEntry } from '../../lib/lines';
import type { ReadableStore } from '../../lib/store';
import type { ReflectorModel, RowGlance } from './reflectorModel';
import './reflector.css';

/** A test impulse per line; while a rider is on course the question says whose passage it would be. */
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
      // It reaches the competition software as a real passage: always asked.
      question={t(onCourse ? 'reflector.testOnCourse' : 'reflector.testAsk', { line: target })}
      className="btn btn-sm btn-outline-info py-0 px-2 text-nowrap reflector-test"
      testId={`test-impulse-${target}`}
      onConfirm={() => test.send(target)}
    />
  );
}

function Battery({ id, glance }: { id: LineId; glance: RowGlance }) {
  const { t } = useTranslation();
  const g = glance.gauge;
  if (!g) {
    return (
      <span className="cell-none" data-testid={`cell-battery-${id}`} title={t('glance.noReading')}>
        —
      </span>
    );
  }
  const power = g.charging ? t('glance.charging') : g.usbPower ? t('glance.usbPower') : '';
  const label = [t('glance.battery', { level: g.level }), power].filter(Boolean).join(' · ');
  return (
    <span
      className={`cell-battery cell-${g.tone}`}
      role="img"
      aria-label={label}
      title={label}
      data-testid={`cell-battery-${id}`}
      data-tone={g.tone}
      data-level={g.level}
    >
      <span className="battery-body">
        <span className="battery-fill" style={{ width: `${Math.round(g.fill * 100)}%` }} />
      </span>
      <span className="battery-nub" />
      {(g.charging || g.usbPower) && <span className="battery-power">{g.charging ? '⚡' : 'USB'}</span>}
    </span>
  );
}

function Signal({ id, glance }: { id: LineId; glance: RowGlance }) {
  const { t } = useTranslation();
  const s = glance.bars;
  if (!s) return null;
  const label = t('glance.signal', { rssi: s.rssi });
  return (
    <span
      className={`cell-signal cell-${s.tone}`}
      role="img"
      aria-label={label}
      title={label}
      data-testid={`cell-signal-${id}`}
      data-bars={s.bars}
    >
      {[1, 2, 3, 4].map((b) => (
        <span key={b} className={`signal-bar${b <= s.bars ? ' on' : ''}`} style={{ height: `${b * 25}%` }} />
      ))}
    </span>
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
  const glance = useStore(model.store, (s) => s.glance[id]);
  return (
    <li className={`reflector-row${glance.silent ? ' silent' : ''}`} data-line={id} data-silent={glance.silent}>
      <span
        className={`lamp${lamp.led ? ' lit' : ''}`}
        data-testid={`lamp-${id}`}
        data-lit={lamp.led}
        title={lamp.led ? t('reflector.receivedTrame') : t('reflector.sleepTrame')}
      />
      <span className="reflector-line" title={`TBox: ${entry.source} → Equipe: ${entry.mapped}`}>
        <span className="reflector-target">{target}</span>
        <span className="reflector-source">{`← ${entry.source}`}</span>
      </span>
      {glance.channel !== null && (
        <span className="reflector-cell">
          <Battery id={id} glance={glance} />
          <Signal id={id} glance={glance} />
        </span>
      )}
      {glance.silent && (
        <span
          className="badge silent-mark"
          data-testid={`silent-${id}`}
          title={t('glance.silentTitle', { minutes: silentAfterMs / 60_000 })}
        >
          {t('glance.silent')}
        </span>
      )}
      <span className="reflector-ts font-monospace" data-testid={`lamp-ts-${id}`}>
        {lamp.ts ?? '—'}
      </span>
      {test && <TestButton target={target} test={test} />}
    </li>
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
        {rows.length === 0 ? (
          <p className="text-body-secondary small px-3 py-2 mb-0">{t('reflector.noRows')}</p>
        ) : (
          <ul className="list-unstyled mb-0 reflector-list">
            {rows.map((r) => (
              <ReflectorRow
                key={r.id}
                model={model}
                id={r.id}
                target={timingLines.find((l) => l.id === r.id)?.target ?? ''}
                entry={r.entry}
                test={test}
              />
            ))}
          </ul>
        )}
      </div>
    </section>
  );
}
