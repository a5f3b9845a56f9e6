// Protocol, tick output, baud rate, DTR and connect-at-start choices, kept like the other preferences.
import { useTranslation } from 'react-i18next';
import { useStore } from '../../hooks/useStore';
import type { TickOut } from '../../lib/setupFrames';
import type { ConnectionModel } from './connectionModel';
import { baudrates, type ProtocolValue } from './deviceSetup';

const protocols: ProtocolValue[] = ['usb_fds_binary', 'usb_thcom08', 'usb_alge'];
const ticks: TickOut[] = ['off', '0.1s', '1s', '1min'];

export function ProtocolPanel({ model: c }: { model: ConnectionModel }) {
  const { t } = useTranslation();
  const settings = useStore(c.store, (s) => s.protocol);
  const dtr = useStore(c.store, (s) => s.dtrOnConnect);
  const connected = useStore(c.store, (s) => s.serialConnected);
  const atStart = useStore(c.store, (s) => s.connectAtStart);
  return (
    <div className="protocol-panel mt-3" data-testid="protocol-panel">
      <div className="d-flex align-items-center mb-2">
        <h3 className="panel-title">{t('protocolPanel.title')}</h3>
        <div className="form-check form-switch ms-auto mb-0">
          <input
            className="form-check-input"
            type="checkbox"
            role="switch"
            id="apply-on-connect"
            checked={settings.apply_on_connect}
            onChange={(e) => c.setProtocol({ apply_on_connect: e.target.checked })}
          />
          <label className="form-check-label small" htmlFor="apply-on-connect">
            {t('protocolPanel.applyOnConnect')}
          </label>
        </div>
      </div>
      <div className="row g-2">
        <div className="col-12">
          <label className="form-label small text-body-secondary mb-1" htmlFor="protocol-select">
            {t('protocolPanel.protocol')}
          </label>
          <select
            id="protocol-select"
            className="form-select form-select-sm"
            value={settings.protocol}
            onChange={(e) => c.setProtocol({ protocol: e.target.value as ProtocolValue })}
          >
            {protocols.map((p) => (
              <option key={p} value={p}>
                {t(`protocolPanel.protocols.${p}`)}
              </option>
            ))}
          </select>
        </div>
        <div className="col-6">
          <label className="form-label small text-body-secondary mb-1" htmlFor="tick-select">
            {t('protocolPanel.tickOut')}
          </label>
          <select
            id="tick-select"
            className="form-select form-select-sm"
            value={settings.time_tick_out}
            onChange={(e) => c.setProtocol({ time_tick_out: e.target.value as TickOut })}
          >
            {ticks.map((v) => (
              <option key={v} value={v}>
                {t(`protocolPanel.ticks.${v.replace('.', '_')}`)}
              </option>
            ))}
          </select>
        </div>
        <div className="col-6">
          <label className="form-label small text-body-secondary mb-1" htmlFor="baud-select">
            {t('protocolPanel.baudrate')}
          </label>
          <select
            id="baud-select"
            className="form-select form-select-sm"
            value={settings.baudrate}
            onChange={(e) => c.setProtocol({ baudrate: Number(e.target.value) })}
          >
            {baudrates.map((b) => (
              <option key={b} value={b}>
                {b}
              </option>
            ))}
          </select>
        </div>
      </div>
      <div className="d-flex align-items-center mt-3">
        <div className="form-check form-switch mb-0">
          <input
            className="form-check-input"
            type="checkbox"
            role="switch"
            id="dtr-on-connect"
            checked={dtr}
            onChange={() => c.setDtrOnConnect(!dtr)}
          />
          <label className="form-check-label small" htmlFor="dtr-on-connect">
            {t('protocolPanel.dtrOnConnect')}
          </label>
        </div>
        <button
          type="button"
          className="btn btn-sm btn-primary ms-auto"
          disabled={!connected}
          onClick={() => void c.applyNow()}
        >
          {t('protocolPanel.applyNow')}
        </button>
      </div>
      <div className="form-check form-switch mt-2 mb-0">
        <input
          className="form-check-input"
          type="checkbox"
          role="switch"
          id="connect-at-start"
          checked={atStart}
          onChange={(e) => c.setConnectAtStart(e.target.checked)}
        />
        <label
          className="form-check-label small"
          htmlFor="connect-at-start"
          title={t('protocolPanel.connectAtStartTitle')}
        >
          {t('protocolPanel.connectAtStart')}
        </label>
      </div>
    </div>
  );
}
