// The output panel's fields: output type, panel port and resolution, baud, mode and brightness.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { Brightness, PanelMode } from '../../lib/panelFrames';
import {
  baudFromInput,
  isPanelType,
  type OutputPanelController,
  outputTypes,
  windowType,
  type OutputPanelState,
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
const brightnesses: { value: Brightness; key: string }[] = [
  { value: '1', key: 'console.brightnessLow' },
  { value: '2', key: 'console.brightnessMedium' },
  { value: '3', key: 'console.brightnessFull' },
];

interface Choice<T extends string> {
  value: T;
  text: string;
  /** Why the choice is not open now, shown as its tooltip. */
  locked?: string;
}

/** A small label above a select of fixed options. */
function LabeledSelect<T extends string>(props: {
  id: string;
  label: string;
  value: T;
  options: readonly Choice<T>[];
  onChange: (value: T) => void;
}) {
  return (
    <div>
      <label className="form-label small text-body-secondary mb-1" htmlFor={props.id}>
        {props.label}
      </label>
      <select
        id={props.id}
        className="form-select form-select-sm"
        value={props.value}
        onChange={(e) => props.onChange(e.target.value as T)}
      >
        {props.options.map((o) => (
          <option key={o.value} value={o.value} disabled={o.locked !== undefined} title={o.locked}>
            {o.text}
          </option>
        ))}
      </select>
    </div>
  );
}

/** A connected panel keeps its Disconnect: the page types open once it is disconnected. */
export function OutputTypeField({ model: c, state: s }: FieldProps) {
  const { t } = useTranslation();
  const options = outputTypes.map((type) => ({
    value: type,
    text: type === windowType ? t('connexionOutput.fenetre') : type,
    locked: s.connected && !isPanelType(type) ? t('console.panelConnected') : undefined,
  }));
  return (
    <LabeledSelect id="output-type" label="Type" value={s.type} options={options} onChange={(v) => c.setType(v)} />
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
  const { t } = useTranslation();
  const [baudText, setBaudText] = useState(String(s.baud));
  return (
    <div>
      <label className="form-label small text-body-secondary mb-1" htmlFor="output-baud">
        {t('connexionOutput.Baud')}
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
  const options = modes.map((m) => ({ value: m.value, text: t(m.key) }));
  return (
    <LabeledSelect
      id="output-mode"
      label={t('connexionOutput.Mode')}
      value={s.mode}
      options={options}
      onChange={(v) => c.setMode(v)}
    />
  );
}

export function BrightnessField({ model: c, state: s }: FieldProps) {
  const { t } = useTranslation();
  return (
    <LabeledSelect
      id="output-brightness"
      label={t('connexionOutput.brightness')}
      value={s.brightness}
      options={brightnesses.map((b) => ({ value: b.value, text: t(b.key) }))}
      onChange={(v) => c.setBrightness(v)}
    />
  );
}
