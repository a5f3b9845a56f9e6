// The scoreboard window: a 1920 × 1080 stage scaled to the window (turned upright on a tall screen),
// steered by panelControl messages.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useStore } from '../../hooks/useStore';
import { useFullScreenToggle } from '../../hooks/useFullScreenToggle';
import { useLinkLost } from '../../hooks/useLinkLost';
import { useNameFit } from '../../hooks/useNameFit';
import { useOperatorHints } from '../../hooks/useOperatorHints';
import { openDisplayLink } from '../../lib/displayLink';
import { penaltyText, rankText, ScoreboardModel, timeBoxOf, type ScoreboardState } from './scoreboardModel';
import './scoreboard.css';

export const stageWidth = 1920;
export const stageHeight = 1080;

// A window this much taller than wide (a phone, a portrait tablet) gets the upright stage, not a letterbox.
const uprightBelowAspect = 0.8;

const whole = (s: ScoreboardState) => s;
const shown = (v: unknown) => (v === undefined || v === null ? '' : String(v));

interface StageFit {
  scale: number;
  upright: boolean;
}

function stageFit(): StageFit {
  const upright = window.innerWidth / window.innerHeight < uprightBelowAspect;
  const [w, h] = upright ? [stageHeight, stageWidth] : [stageWidth, stageHeight];
  return { scale: Math.min(window.innerWidth / w, window.innerHeight / h), upright };
}

function useStageFit(): StageFit {
  const [scale, setScale] = useState(stageFit);
  useEffect(() => {
    const onResize = () => setScale(stageFit());
    onResize();
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return scale;
}

function TimekeepingMode({ s, live }: { s: ScoreboardState; live: boolean }) {
  const { t } = useTranslation();
  const box = timeBoxOf(s);
  const rider = shown(s.rider);
  const horse = shown(s.horse);
  const riderRef = useNameFit<HTMLDivElement>(rider);
  const horseRef = useNameFit<HTMLDivElement>(horse);
  return (
    <>
      <div className="sb-top">
        <div className="sb-who">
          <span className="sb-startno" data-testid="sb-startno">
            {shown(s.startNo)}
          </span>
          <span className="sb-bar-small" aria-hidden="true">
            |
          </span>
          <div className="sb-names">
            <div className="sb-rider" data-testid="sb-rider" ref={riderRef}>
              {rider}
            </div>
            <div className="sb-horse" data-testid="sb-horse" ref={horseRef}>
              {horse}
            </div>
          </div>
        </div>
        <div className="sb-rank-box">
          <span className="sb-rank" data-testid="sb-rank">
            {t('displays.rank')}: {rankText(s)}
          </span>
        </div>
      </div>
      <div className="sb-centre">
        <span className="sb-cue" data-testid="sb-cue" data-shown={box.look === 'countdown'}>
          {t('displays.countdown')}
        </span>
        <span className="sb-time" data-testid="sb-time" data-look={box.look} data-live={live}>
          {box.text}
        </span>
        <span className="sb-bar" aria-hidden="true">
          |
        </span>
        <span className="sb-penalty" data-testid="sb-penalty" data-live={live}>
          {penaltyText(s)}
        </span>
      </div>
    </>
  );
}

export function Scoreboard({ url }: { url: string }) {
  const { t } = useTranslation();
  const [model] = useState(() => new ScoreboardModel());
  const { scale, upright } = useStageFit();
  useFullScreenToggle();
  const hints = useOperatorHints();

  useEffect(() => {
    const close = openDisplayLink(url, {
      link: (event) => {
        if (event === 'open') model.setLinkOpen(true);
        else if (event === 'close') model.setLinkOpen(false);
      },
      message: (_raw, value) => model.handleMessage(value),
    });
    return () => {
      model.stopClock();
      close();
    };
  }, [model, url]);

  const s = useStore(model.store, whole);
  const lost = useLinkLost(s.linkOpen);
  return (
    <main className="sb-backdrop">
      <div
        className="sb-stage"
        data-testid="sb-stage"
        data-upright={upright}
        data-lost={lost}
        style={{ transform: `translate(-50%, -50%) scale(${scale})` }}
      >
        <h1 className="visually-hidden">{t('displays.scoreboardTitle')}</h1>
        <div className="sb-status" data-testid="sb-status" data-shown={hints} aria-hidden={!hints}>
          {s.linkOpen ? t('displays.linkUp') : t('displays.linkDown')} • {t('displays.mode')}: {s.mode}
        </div>
        {s.mode === 'daytime' && (
          <div className="sb-daytime" data-testid="sb-daytime">
            {s.daytime || '00:00:00'}
          </div>
        )}
        {s.mode === 'timekeeping' && <TimekeepingMode s={s} live={!lost} />}
        {lost && (
          <div className="sb-lost" role="alert" data-testid="link-lost">
            <strong>{t('displays.linkLost')}</strong>
            <span>{t('displays.linkLostDetail')}</span>
          </div>
        )}
        <div className="sb-hint" data-shown={hints} aria-hidden={!hints}>
          {t('displays.fullScreenHint')}
        </div>
      </div>
    </main>
  );
}
