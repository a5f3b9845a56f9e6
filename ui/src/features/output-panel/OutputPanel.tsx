// The output panel: LED panels on a second serial port, or the display pages in the browser.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useStore } from '../../hooks/useStore';
import type { Brightness, PanelMode } from '../../lib/panelFrames';
import { PageAddresses } from './PageAddresses';
import {
  baudFromInput,
  canConnect,
  isPanelType,
  type OutputPanelController,
  outputTypes,
  windowType,
  type OutputPanelState,
  type OutputType,
} from './outputPanelController';

export interface OutputPanelProps {
  model: OutputPanelController;
}

const whole = (s: OutputPanelState) => s;
const modes: { value: PanelMode; key: string }[] = [
  { value: 'timekeeping', key: 'connexionOutput.Timekeeping' },
  { value: 'daytime', key: 'connexionOutput.Daytime' },
  { value: 'blank', key: 'connexionOutput.Blank' },
];
const brightnesses: { value: Brightness; label: string }[] = [
  { value: '1', label: 'Low' },
  { value: '2', label: 'Medium' },
  { value: '3', label: 'Full' },
];
const helpKey: Record<OutputType, string> = {
  'FDS MLED': 'connexionOutput.infoMled',
  'TAG Modulo': 'connexionOutput.infoModulo',
  [windowType]: 'connexionOutput.infoWindow',
  'LED Scoreboard': 'connexionOutput.infoLED',
};

/** Help texts may hold bold and code spans; nothing else of the markup is kept. */
function RichText({ text }: { text: string }) {
  const parts = text.split(/(<strong>.*?<\/strong>|<code>.*?<\/code>)/g);
  return (
    <>
      {parts.map((p, i) => {
        const m = /^<(strong|code)>(.*)<\/\1>$/.exec(p);
        if (!m) return <span key={i}>{p}</span>;
        return m[1] === 'strong' ? <strong key={i}>{m[2]}</strong> : <code key={i}>{m[2]}</code>;
      })}
    </>
  );
}

export function OutputPanel({ model: c }: OutputPanelProps) {
  const { t } = useTranslation();
  const s = useStore(c.store, whole);
  const [baudText, setBaudText] = useState(String(s.baud));

  // The list is read each time the panel is shown.
  useEffect(() => void c.refreshPorts(), [c]);

  const panel = isPanelType(s.type);
  return (
    <div className="output-panel" data-testid="output-panel">
      <div className="d-flex flex-wrap align-items-end gap-2">
        <div>
          <label className="form-label small text-body-secondary mb-1" htmlFor="output-type">
            Type
          </label>
          <select
            id="output-type"
            className="form-select form-select-sm"
            value={s.type}
            onChange={(e) => c.setType(e.target.value as OutputType)}
          >
            {outputTypes.map((type) => (
              <option key={type} value={type}>
                {type === windowType ? t('connexionOutput.fenetre') : type}
              </option>
            ))}
          </select>
        </div>
        {panel && (
          <>
            <div>
              <label className="form-label small text-body-secondary mb-1" htmlFor="output-port">
                {t('connexionOutput.comport')}
              </label>
              <div className="input-group input-group-sm">
                <select
                  id="output-port"
                  className="form-select form-select-sm font-monospace"
                  style={{ minWidth: 180 }}
                  value={s.port}
                  onChange={(e) => c.setPort(e.target.value)}
                >
                  <option value="">—</option>
                  {s.ports.map((p, i) => (
                    <option key={`${p.path}-${i}`} value={p.path} title={p.label} disabled={p.busy}>
                      {p.label}
                    </option>
                  ))}
                </select>
                <button
                  type="button"
                  className="btn btn-outline-secondary"
                  title={t('connexionOutput.refresh')}
                  aria-label={t('connexionOutput.refresh')}
                  onClick={() => void c.refreshPorts()}
                >
                  ↻
                </button>
              </div>
            </div>
            <div className="form-check mb-1">
              <input
                className="form-check-input"
                type="checkbox"
                id="output-highres"
                checked={s.highResolution}
                onChange={(e) => c.setHighResolution(e.target.checked)}
              />
              <label className="form-check-label small" htmlFor="output-highres">
                {t('connexionOutput.affichage')}
              </label>
            </div>
          </>
        )}
        <div>
          <label className="form-label small text-body-secondary mb-1" htmlFor="output-baud">
            Baud
          </label>
          <input
            id="output-baud"
            type="number"
            className="form-control form-control-sm"
            style={{ width: 110 }}
            min={1200}
            step={300}
            value={baudText}
            onChange={(e) => {
              setBaudText(e.target.value);
              c.setBaud(baudFromInput(e.target.value));
            }}
          />
        </div>
        {s.type !== 'LED Scoreboard' && (
          <div>
            <label className="form-label small text-body-secondary mb-1" htmlFor="output-mode">
              Mode
            </label>
            <select
              id="output-mode"
              className="form-select form-select-sm"
              value={s.mode}
              onChange={(e) => c.setMode(e.target.value as PanelMode)}
            >
              {modes.map((m) => (
                <option key={m.value} value={m.value}>
                  {t(m.key)}
                </option>
              ))}
            </select>
          </div>
        )}
        {s.type === 'TAG Modulo' && (
          <div>
            <label className="form-label small text-body-secondary mb-1" htmlFor="output-brightness">
              {t('connexionOutput.brightness')}
            </label>
            <select
              id="output-brightness"
              className="form-select form-select-sm"
              value={s.brightness}
              onChange={(e) => c.setBrightness(e.target.value as Brightness)}
            >
              {brightnesses.map((b) => (
                <option key={b.value} value={b.value}>
                  {b.label}
                </option>
              ))}
            </select>
          </div>
        )}
        <div className="ms-auto">
          {!panel ? (
            <button type="button" className="btn btn-sm btn-primary" onClick={() => void c.openPage()}>
              {t('connexionOutput.openBrowser')}
            </button>
          ) : s.connected ? (
            <button type="button" className="btn btn-sm btn-warning" onClick={() => c.disconnect()}>
              {t('connexionOutput.disconnect')}
            </button>
          ) : (
            <button
              type="button"
              className="btn btn-sm btn-success"
              disabled={!canConnect(s)}
              onClick={() => c.connect()}
            >
              {t('connexionOutput.connect')}
            </button>
          )}
        </div>
      </div>
      {panel && s.connected && s.writeError !== null && (
        <div className="small text-danger mt-2" data-testid="panel-write-error">
          {t('alerts.panelWriteFailed', { port: s.port, error: s.writeError })}
        </div>
      )}
      {!panel && <PageAddresses model={c} />}
      <div className="small text-body-secondary mt-2">
        <RichText text={t(helpKey[s.type])} />
      </div>
    </div>
  );
}
