// Sticky bar: brand, link badges, the running time, the dialog buttons and the language switcher.
import { useTranslation } from 'react-i18next';
import { useController, useWindow } from '../main-window/windowContext';
import { LanguageSwitcher } from './LanguageSwitcher';

function LinkBadge({ label, up, testId }: { label: string; up: boolean; testId: string }) {
  return (
    <span
      className={`badge status-badge ${up ? 'text-bg-success' : 'text-bg-danger'}`}
      data-testid={testId}
      data-up={up}
    >
      <span className="status-dot" aria-hidden="true" />
      {label}
    </span>
  );
}

/** The only part of the bar that follows the 100 runningTime messages a second. */
function ClockBadge() {
  const { t } = useTranslation();
  const time = useWindow((s) => s.runningTime?.time);
  return (
    <span
      className="badge text-bg-secondary font-monospace clock-badge"
      title={t('badges.rtTitle')}
      data-testid="clock-badge"
    >
      {time ?? '—'}
    </span>
  );
}

export function NavigationBar() {
  const { t } = useTranslation();
  const c = useController();
  const wsOpen = useWindow((s) => s.wsOpen);
  const serial = useWindow((s) => s.serialConnected);
  const debug = useWindow((s) => s.debug);
  return (
    <header className="app-bar sticky-top">
      <div className="d-flex align-items-center gap-2 px-3 pt-2 pb-1">
        <img src="./Corvath.svg" alt="" width={22} height={22} className="brand-logo" />
        <span className="brand-text">{t('app.title')}</span>
        <div className="ms-auto d-flex align-items-center gap-1">
          <LinkBadge label={t('badges.ws')} up={wsOpen} testId="ws-badge" />
          <LinkBadge label={t('badges.serial')} up={serial} testId="serial-badge" />
          <ClockBadge />
        </div>
      </div>
      <div className="d-flex align-items-center gap-2 px-3 pb-2">
        <button type="button" className="btn btn-sm toolbar-btn" onClick={() => c.setConfigOpen(true)}>
          {t('buttons.configuration')}
        </button>
        <button type="button" className="btn btn-sm toolbar-btn" onClick={() => void c.openLog()}>
          {t('buttons.log')}
        </button>
        <button
          type="button"
          className={`btn btn-sm toolbar-btn${debug ? ' active' : ''}`}
          title={t('buttons.debugTitle')}
          aria-pressed={debug}
          onClick={() => c.toggleDebug()}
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
