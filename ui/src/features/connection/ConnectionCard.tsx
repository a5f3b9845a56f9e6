// Port choice, connect / disconnect, and the protocol panel that sets the device up.
import { useTranslation } from 'react-i18next';
import { useStore } from '../../hooks/useStore';
import { extractPortName, portDetail } from '../../lib/portName';
import type { ConnectionModel } from './connectionModel';
import { ProtocolPanel } from './ProtocolPanel';

/** The select's value for "Other port…"; no port name starts with a NUL. */
const otherValue = '\u0000other';

function PortRow({ model: c }: { model: ConnectionModel }) {
  const { t } = useTranslation();
  const ports = useStore(c.store, (s) => s.ports);
  const selected = useStore(c.store, (s) => s.selectedPort);
  const connected = useStore(c.store, (s) => s.serialConnected);
  const otherChosen = useStore(c.store, (s) => s.otherChosen);
  const otherPort = useStore(c.store, (s) => s.otherPort);
  // The short name, then what tells two adapters apart (product, stable name).
  const options = ports.map((label) => {
    const name = extractPortName(label);
    const { detail, simulatorPid } = portDetail(label);
    const shown = simulatorPid ? `${detail} · ${t('portChoice.simulator', { pid: simulatorPid })}` : detail;
    return { name, detail: shown.trim(), text: `${name} ${shown.trim()}`.trim() };
  });
  // The select is narrower than a full label: what it cuts off is written out in full below it.
  const chosen = otherChosen ? undefined : options.find((o) => o.name === selected);
  return (
    <div>
      <label className="form-label small text-body-secondary mb-1" htmlFor="port-select">
        {t('connection.port')}
      </label>
      {/* The button stays level with the select when lines come under the select. */}
      <div className="d-flex gap-2 align-items-start">
        <div className="flex-grow-1 min-w-0">
          <div className="input-group input-group-sm">
            <select
              id="port-select"
              className="form-select form-select-sm font-monospace"
              value={otherChosen ? otherValue : selected}
              title={chosen?.text}
              disabled={connected}
              onChange={(e) => (e.target.value === otherValue ? c.chooseOtherPort() : c.selectPort(e.target.value))}
            >
              <option value="">{`— ${t('common.select')} —`}</option>
              {options.map(({ name, text }, i) => (
                <option key={`${name}-${i}`} value={name}>
                  {text}
                </option>
              ))}
              <option value={otherValue}>{t('portChoice.other')}</option>
            </select>
            <button
              type="button"
              className="btn btn-outline-secondary"
              title={t('connexionbox.refreshPort')}
              aria-label={t('connexionbox.refreshPort')}
              disabled={connected}
              onClick={() => void c.refreshPorts()}
            >
              ↻
            </button>
          </div>
          {chosen?.detail && (
            <div className="port-detail small text-body-secondary mt-1" data-testid="port-detail">
              {chosen.detail}
            </div>
          )}
          {otherChosen && (
            <input
              type="text"
              className="form-control form-control-sm font-monospace mt-1"
              aria-label={t('portChoice.otherPath')}
              placeholder={t('portChoice.otherHint')}
              spellCheck={false}
              value={otherPort}
              disabled={connected}
              onChange={(e) => c.setOtherPort(e.target.value)}
            />
          )}
        </div>
        {connected ? (
          <button type="button" className="btn btn-sm btn-danger connect-btn" onClick={() => void c.disconnect()}>
            {t('connection.disconnect')}
          </button>
        ) : (
          <button
            type="button"
            className="btn btn-sm btn-success connect-btn"
            disabled={!selected}
            onClick={() => void c.connect()}
          >
            {t('connection.connect')}
          </button>
        )}
      </div>
    </div>
  );
}

export function ConnectionCard({ model: c }: { model: ConnectionModel }) {
  const { t } = useTranslation();
  const shown = useStore(c.store, (s) => s.showProtocolPanel);
  return (
    <section className="card app-card" data-testid="connection-card">
      <div className="card-header d-flex align-items-center">
        <h2 className="card-title-text">{t('cardtitles.connexionTbox')}</h2>
        <button
          type="button"
          className="btn btn-sm btn-link ms-auto fold-btn"
          title={t('connexionbox.connexionTitle')}
          aria-expanded={shown}
          onClick={() => c.toggleProtocolPanel()}
        >
          {shown ? t('connexionbox.hide') : t('connexionbox.configure')}
        </button>
      </div>
      <div className="card-body">
        <PortRow model={c} />
        {shown && <ProtocolPanel model={c} />}
      </div>
    </section>
  );
}
