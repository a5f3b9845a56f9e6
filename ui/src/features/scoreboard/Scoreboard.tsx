// The scoreboard window: a 1920 × 1080 stage scaled to the window, steered by panelControl messages.
import { useEffect, useState } from 'react';
import { useStore } from '../../hooks/useStore';
import { useFullScreenToggle } from '../../hooks/useFullScreenToggle';
import { openDisplayLink } from '../../lib/displayLink';
import { penaltyText, rankText, ScoreboardModel, timeText, type ScoreboardState } from './scoreboardModel';
import './scoreboard.css';

export const stageWidth = 1920;
export const stageHeight = 1080;

const whole = (s: ScoreboardState) => s;
const shown = (v: unknown) => (v === undefined || v === null ? '' : String(v));

function stageScale(): number {
  return Math.min(window.innerWidth / stageWidth, window.innerHeight / stageHeight);
}

function useStageScale(): number {
  const [scale, setScale] = useState(stageScale);
  useEffect(() => {
    const onResize = () => setScale(stageScale());
    onResize();
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return scale;
}

function TimekeepingMode({ s }: { s: ScoreboardState }) {
  return (
    <>
      <div className="sb-top">
        <div className="sb-who">
          <span className="sb-startno" data-testid="sb-startno">
            {shown(s.startNo)}
          </span>
          <span className="sb-bar-small">|</span>
          <div className="sb-names">
            <div className="sb-rider" data-testid="sb-rider">
              {shown(s.rider)}
            </div>
            <div className="sb-horse" data-testid="sb-horse">
              {shown(s.horse)}
            </div>
          </div>
        </div>
        <div className="sb-rank-box">
          <span className="sb-rank" data-testid="sb-rank">
            Rank: {rankText(s)}
          </span>
          {s.eliminated && <span className="sb-badge">EL/RET</span>}
        </div>
      </div>
      <div className="sb-centre">
        <span className="sb-time" data-testid="sb-time">
          {timeText(s)}
        </span>
        <span className="sb-bar">|</span>
        <span className="sb-penalty" data-testid="sb-penalty">
          {penaltyText(s)}
        </span>
      </div>
    </>
  );
}

export function Scoreboard({ url }: { url: string }) {
  const [model] = useState(() => new ScoreboardModel());
  const scale = useStageScale();
  useFullScreenToggle();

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
  return (
    <div className="sb-backdrop">
      <div className="sb-stage" data-testid="sb-stage" style={{ transform: `translate(-50%, -50%) scale(${scale})` }}>
        <div className="sb-status" data-testid="sb-status">
          {s.linkOpen ? 'WS connected' : 'WS disconnected'} • Mode: {s.mode}
        </div>
        {s.mode === 'daytime' && (
          <div className="sb-daytime" data-testid="sb-daytime">
            {s.daytime || '00:00:00'}
          </div>
        )}
        {s.mode === 'timekeeping' && <TimekeepingMode s={s} />}
        <div className="sb-hint">Double-clic / F : plein écran</div>
      </div>
    </div>
  );
}
