// The Timekeeping page: the rider on course, time, penalty and rank, for the public or the judges.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useFullScreenToggle } from '../../hooks/useFullScreenToggle';
import { useLinkLost } from '../../hooks/useLinkLost';
import { useNameFit } from '../../hooks/useNameFit';
import { useOperatorHints } from '../../hooks/useOperatorHints';
import { useStore } from '../../hooks/useStore';
import { openDisplayLink } from '../../lib/displayLink';
import equipeLogo from './assets/equipe.png';
import corvathLogo from './assets/corvath.png';
import { penaltyText, rankText, TimekeepingModel, timeBoxOf, type TimekeepingState } from './timekeepingModel';
import './timekeeping.css';

const whole = (s: TimekeepingState) => s;
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const shown = (v: unknown) => (v === undefined || v === null ? '' : String(v));

export function Timekeeping({ url = 'ws://localhost:21000' }: { url?: string }) {
  const { t } = useTranslation();
  const [model] = useState(() => new TimekeepingModel());
  useFullScreenToggle();
  const hints = useOperatorHints();

  useEffect(() => {
    const close = openDisplayLink(url, {
      link: (event) => {
        if (event === 'open') model.setConnected(true);
        else if (event === 'close') model.setConnected(false);
      },
      message: (_raw, value) => {
        if (isObject(value) && value.type === 'output' && isObject(value.payload)) model.applyOutput(value.payload);
      },
    });
    return () => {
      model.stop();
      close();
    };
  }, [model, url]);

  const s = useStore(model.store, whole);
  const lost = useLinkLost(s.connected);
  const box = timeBoxOf(s);
  const rider = shown(s.rider);
  const horse = shown(s.horse);
  const riderRef = useNameFit<HTMLSpanElement>(rider);
  const horseRef = useNameFit<HTMLElement>(horse);
  const timeLabel = box.look === 'countdown' ? t('displays.countdownShort') : t('displays.time');
  const timeLabelRef = useNameFit<HTMLDivElement>(timeLabel, 0.5);
  return (
    <div className="tk-page" data-lost={lost}>
      <div className="tk-content">
        <header className="tk-header">
          <img src={equipeLogo} alt="Equipe" className="tk-logo-equipe" />
          <h1 className="visually-hidden">{t('displays.timekeepingTitle')}</h1>
          <img src={corvathLogo} alt="Corvath" className="tk-logo-corvath" />
        </header>
        <main>
          {lost && (
            <div className="tk-lost" role="alert" data-testid="link-lost">
              <strong>{t('displays.linkLost')}</strong>
              <span>{t('displays.linkLostDetail')}</span>
            </div>
          )}
          <section className="tk-details" aria-label={t('displays.onCourse')}>
            <div className="tk-who">
              <span className="tk-on-course">{t('displays.onCourse')}</span>
              <span data-testid="tk-startno">{shown(s.startNo)}</span>
            </div>
            <div className="tk-names">
              <span className="tk-name" data-testid="tk-rider" ref={riderRef}>
                {rider}
              </span>
              <i className="tk-name" data-testid="tk-horse" ref={horseRef}>
                {horse}
              </i>
            </div>
          </section>
          <section className="tk-stats" aria-label={t('displays.time')}>
            <div className="tk-stat">
              <div className="tk-label" ref={timeLabelRef}>
                {timeLabel}
              </div>
              <div className="tk-value" data-testid="tk-time" data-look={box.look} data-live={!lost}>
                {box.text}
              </div>
            </div>
            <div className="tk-stat">
              <div className="tk-label">{t('displays.penalty')}</div>
              <div className="tk-value" data-testid="tk-penalty" data-live={!lost}>
                {penaltyText(s)}
              </div>
            </div>
            <div className="tk-stat">
              <div className="tk-label">{t('displays.rank')}</div>
              <div className="tk-value" data-testid="tk-rank" data-live={!lost}>
                {rankText(s)}
              </div>
            </div>
          </section>
        </main>
      </div>
      <p className="tk-hint" data-shown={hints} aria-hidden={!hints}>
        {t('displays.fullScreenHint')}
      </p>
    </div>
  );
}
