// The output panel's fields: output type, panel port and resolution, baud, mode and brightness.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { Brightness, PanelMode } from '../../lib/panelFrames';
import {
  baudFromInput,
  type OutputPanelController,
  outputTypes,
  windowType,
  type OutputPanelState,
  type OutputType,
} from './outputPanelController';

interface FieldProps {
  model: OutputPanelController;
  state: OutputPanelState;
}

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

export function OutputTypeField({ model: c, state: s }: FieldProps) {
  const { t } = useTranslation();
  return (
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
  );
}

/** What only an LED panel on a serial port needs: the port and the tenths. */
export function PanelPortFields({ model: c, state: s }: FieldProps) {
  const { t } = useTranslation();
  return (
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
  );
}

/** The typed text is kept as typed; the panel gets its number (an emptied field reads as 9600). */
export function BaudField({ model: c, state: s }: FieldProps) {
  const [baudText, setBaudText] = useState(String(s.baud));
  return (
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
  );
}

export function ModeField({ model: c, state: s }: FieldProps) {
  const { t } = useTranslation();
  return (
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
  );
}

export function BrightnessField({ model: c, state: s }: FieldProps) {
  const { t } = useTranslation();
  return (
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
  );
}
