// The last impulse, large for a few seconds after it came (line, time, age), then smaller; and the sound switch.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useStore } from '../../hooks/useStore';
import type { Sounds } from '../../lib/sounds';
import { ageParts, heldMs, type LastImpulseModel } from './lastImpulseModel';
import './lastImpulse.css';

/** This computer's clock, read again every second while `running`. */
function useNow(running: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!running) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [running]);
  return now;
}

function SoundSwitch({ sounds }: { sounds: Sounds }) {
  const { t } = useTranslation();
  const on = useStore(sounds.store, (s) => s.on);
  return (
    <div className="form-check form-switch ms-auto mb-0" title={t('glance.soundTitle')}>
      <input
        className="form-check-input"
        type="checkbox"
        role="switch"
        id="sound-switch"
        checked={on}
        onChange={(e) => sounds.setOn(e.target.checked)}
      />
      <label className="form-check-label small" htmlFor="sound-switch">
        {t('glance.sound')}
      </label>
    </div>
  );
}

export function LastImpulseCard({ model, sounds }: { model: LastImpulseModel; sounds: Sounds }) {
  const { t } = useTranslation();
  const last = useStore(model.store, (s) => s.last);
  const now = useNow(last !== null);
  // A fresh impulse is held even before the clock's next read.
  const age = last ? Math.max(0, now - last.atMs) : 0;
  const held = last !== null && age < heldMs;
  const ago = ageParts(age);
  return (
    <section className="card app-card" aria-labelledby="last-impulse-title">
      <div className="card-header d-flex align-items-center gap-2">
        <h2 className="card-title-text" id="last-impulse-title">
          {t('glance.lastImpulse')}
        </h2>
        <SoundSwitch sounds={sounds} />
      </div>
      <div
        className={`card-body last-impulse${held ? ' held' : ''}`}
        data-testid="last-impulse"
        data-held={held}
        data-test={last?.test ?? false}
      >
        {last === null ? (
          <span className="text-body-secondary">{t('glance.noImpulse')}</span>
        ) : (
          <>
            <span className="last-line" title={t('glance.lineTitle')}>
              {last.node}
            </span>
            <span className="last-time font-monospace" data-testid="last-impulse-time">
              {last.time}
            </span>
            <span className="last-age" data-testid="last-impulse-age">
              {t(`glance.ago.${ago.key}`, { n: ago.n })}
            </span>
            {last.test && (
              <span className="badge text-bg-info" data-testid="last-impulse-test" title={t('glance.testMarkTitle')}>
                {t('glance.testMark')}
              </span>
            )}
          </>
        )}
      </div>
    </section>
  );
}
