// The Timekeeping page: the rider on course, time, penalty and rank, for the public or the judges.
import { useEffect, useState } from 'react';
import { useFullScreenToggle } from '../../hooks/useFullScreenToggle';
import { useStore } from '../../hooks/useStore';
import { openDisplayLink } from '../../lib/displayLink';
import equipeLogo from './assets/equipe.png';
import corvathLogo from './assets/corvath.png';
import { penaltyText, rankText, TimekeepingModel, timeText, type TimekeepingState } from './timekeepingModel';
import './timekeeping.css';

const whole = (s: TimekeepingState) => s;
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const shown = (v: unknown) => (v === undefined || v === null ? '' : String(v));

export function Timekeeping({ url = 'ws://localhost:21000' }: { url?: string }) {
  const [model] = useState(() => new TimekeepingModel());
  useFullScreenToggle();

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
  return (
    <div className="tk-page">
      {!s.connected && <div className="tk-link">WS disconnected</div>}
      <div className="tk-content">
        <header className="tk-header">
          <img src={equipeLogo} alt="Equipe" className="tk-logo-equipe" />
          <img src={corvathLogo} alt="Corvath" className="tk-logo-corvath" />
        </header>
        <main>
          <section className="tk-details">
            <div>
              <span className="tk-on-course">On course</span>
              <br />
              <span data-testid="tk-startno">{shown(s.startNo)}</span>
            </div>
            <div className="tk-names">
              <span data-testid="tk-rider">{shown(s.rider)}</span>
              <br />
              <i data-testid="tk-horse">{shown(s.horse)}</i>
            </div>
          </section>
          <section className="tk-stats">
            <div className="tk-stat">
              <div className="tk-label">Time</div>
              <div className="tk-value" data-testid="tk-time">
                {timeText(s)}
              </div>
            </div>
            <div className="tk-stat">
              <div className="tk-label">Pen</div>
              <div className="tk-value" data-testid="tk-penalty">
                {penaltyText(s)}
              </div>
            </div>
            <div className="tk-stat">
              <div className="tk-label">Rank</div>
              <div className="tk-value" data-testid="tk-rank">
                {rankText(s)}
              </div>
            </div>
          </section>
        </main>
      </div>
    </div>
  );
}
