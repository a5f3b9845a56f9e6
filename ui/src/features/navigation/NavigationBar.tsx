// Sticky bar: brand, link badges, the running time, the dialog buttons and the language switcher.
import { useLayoutEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { useHealthText, type HealthStore } from '../../hooks/useHealthText';
import { useStore } from '../../hooks/useStore';
import type { HealthVerdict } from '../../lib/deviceHealth';
import { followAtPace } from '../../lib/screenPace';
import { secondsText } from '../../lib/numberFormat';
import type { ReadableStore } from '../../lib/store';
import { clockBadgeText, deviceLive } from './clockBadge';
import { LanguageSwitcher } from './LanguageSwitcher';

export interface NavigationBarProps {
  /** The bus link. */
  link: ReadableStore<{ wsOpen: boolean }>;
  /** The running time the bus carries, about 100 times a second. */
  clock: ReadableStore<{ runningTime: { time: string } | null }>;
  /** The device link: connected in the window, and its health as the back end sees it. */
  serial: ReadableStore<{ serialConnected: boolean; verdict: HealthVerdict; expectedTickMs: number | null }>;
  /** The journal: shown, with the bus traffic in it, while debug is on. */
  journal: ReadableStore<{ debug: boolean }>;
  onConfiguration: () => void;
  onPassagesLog: () => void;
  /** Opens the outage history; the button shows where the window keeps one. */
  onOutages?: () => void;
  onToggleDebug: () => void;
}

/** A mark of its own for each state, so that the state reads without telling the colours apart. */
function StateMark({ level }: { level: HealthVerdict['level'] }) {
  return (
    <span className="status-mark" aria-hidden="true">
      {stateMark[level]}
    </span>
  );
}

const stateMark: Record<HealthVerdict['level'], string> = { ok: '✓', warn: '!', error: '✕', off: '✕' };

function LinkBadge({ label, up, testId, title }: { label: string; up: boolean; testId: string; title: string }) {
  return (
    <span
      className={`badge status-badge ${up ? 'text-bg-success' : 'text-bg-danger'}`}
      data-testid={testId}
      data-up={up}
      title={title}
    >
      <StateMark level={up ? 'ok' : 'off'} />
      {label}
    </span>
  );
}

const healthClass: Record<HealthVerdict['level'], string> = {
  ok: 'text-bg-success',
  warn: 'text-bg-warning',
  error: 'text-bg-danger',
  off: 'text-bg-danger',
};

/** Green while the device is alive, amber in an outage or a silence, red when stopped. */
function SerialBadge({ serial }: { serial: HealthStore & NavigationBarProps['serial'] }) {
  const { t } = useTranslation();
  const connected = useStore(serial, (s) => s.serialConnected);
  const { verdict, text } = useHealthText(serial);
  return (
    <span
      className={`badge status-badge ${healthClass[verdict.level]}`}
      data-testid="serial-badge"
      data-up={connected}
      data-level={verdict.level}
      title={`${t('deviceHealth.badgeTitle')}: ${text}`}
    >
      <StateMark level={verdict.level} />
      {t('badges.serial')}
    </span>
  );
}

/**
 * Follows the 100 runningTime messages a second by writing its text at the screen pace, without a
 * render: React renders it only when the device comes alive or stops being so, and for its tooltip.
 */
function ClockBadge({ clock, serial }: { clock: NavigationBarProps['clock']; serial: NavigationBarProps['serial'] }) {
  const { t, i18n } = useTranslation();
  const badge = useRef<HTMLSpanElement>(null);
  const live = useStore(serial, (s) => deviceLive(s.verdict));
  useLayoutEffect(() => {
    const show = (s: { runningTime: { time: string } | null }) => {
      if (badge.current) badge.current.textContent = clockBadgeText(live, s.runningTime);
    };
    show(clock.get());
    return followAtPace(clock, show);
  }, [clock, live]);
  // The ticking time is this computer's clock sent by the back end; the device only shows in its data.
  const silence = useStore(serial, (s) => s.verdict.silenceMs);
  const lead = live ? t('clock.computer') : t('console.clockIdle');
  const title =
    silence === undefined ? lead : `${lead} — ${t('clock.deviceData', { ago: secondsText(silence, i18n.language) })}`;
  return (
    <span
      ref={badge}
      className={`badge font-monospace clock-badge ${live ? 'text-bg-secondary' : 'clock-idle'}`}
      title={title}
      data-testid="clock-badge"
      data-live={live}
    />
  );
}

export function NavigationBar({
  link,
  clock,
  serial,
  journal,
  onConfiguration,
  onPassagesLog,
  onOutages,
  onToggleDebug,
}: NavigationBarProps) {
  const { t } = useTranslation();
  const wsOpen = useStore(link, (s) => s.wsOpen);
  const debugOn = useStore(journal, (s) => s.debug);
  return (
    <header className="app-bar sticky-top">
      {/* Signs that do not fit beside the name go under it, never out of the window. */}
      <div className="d-flex flex-wrap align-items-center gap-2 px-3 pt-2 pb-1">
        <img src="./Corvath.svg" alt="" width={22} height={22} className="brand-logo" />
        <h1 className="brand-text">{t('app.title')}</h1>
        <div className="ms-auto d-flex flex-wrap justify-content-end align-items-center gap-1">
          <LinkBadge
            label={t('badges.ws')}
            up={wsOpen}
            testId="ws-badge"
            title={wsOpen ? t('bus.up') : t('bus.down')}
          />
          <SerialBadge serial={serial} />
          <ClockBadge clock={clock} serial={serial} />
        </div>
      </div>
      <div className="d-flex flex-wrap align-items-center gap-2 px-3 pb-2">
        <button
          type="button"
          className="btn btn-sm toolbar-btn"
          data-testid="open-line-config"
          onClick={onConfiguration}
        >
          {t('buttons.configuration')}
        </button>
        <button
          type="button"
          className="btn btn-sm toolbar-btn"
          data-testid="open-passages-log"
          onClick={onPassagesLog}
        >
          {t('buttons.log')}
        </button>
        {onOutages && (
          <button type="button" className="btn btn-sm toolbar-btn" data-testid="open-outages" onClick={onOutages}>
            {t('outages.button')}
          </button>
        )}
        <button
          type="button"
          className={`btn btn-sm toolbar-btn${debugOn ? ' active' : ''}`}
          title={t('buttons.debugTitle')}
          aria-pressed={debugOn}
          data-testid="toggle-debug"
          onClick={onToggleDebug}
        >
          {t('buttons.debug')}
        </button>
        <div className="ms-auto">
          <LanguageSwitcher />
        </div>
      </div>
    </header>
  );
}
