// The large sign at the top: is the competition software on the bus? One press opens the list of clients.
import { useTranslation } from 'react-i18next';
import { useStore } from '../../hooks/useStore';
import type { BusSign as Sign } from '../../lib/busSign';
import type { BusClientsModel } from './busClientsModel';
import './busClients.css';

/** The host of an address:port, [v6]:port included. */
export const hostOf = (remote: string) => remote.replace(/:\d+$/, '');

function detail(sign: Sign, t: (key: string, values?: Record<string, unknown>) => string): string {
  const host = sign.client ? hostOf(sign.client.remote) : '';
  if (sign.state === 'unknown') return t('glance.busUnknownDetail');
  if (sign.state === 'none') return t('glance.equipeNoneDetail');
  const base = t(sign.certain ? 'glance.equipeCertain' : 'glance.equipePresumed', { host });
  return sign.natives > 1 ? `${base} · ${t('glance.nativeCount', { count: sign.natives })}` : base;
}

const title: Record<Sign['state'], string> = {
  ok: 'glance.equipeOn',
  none: 'glance.equipeOff',
  unknown: 'glance.busUnknown',
};

export function BusSign({ model }: { model: BusClientsModel }) {
  const { t } = useTranslation();
  const sign = useStore(model.store, (s) => s.sign);
  return (
    <button
      type="button"
      className={`bus-sign bus-sign-${sign.state}`}
      data-testid="bus-sign"
      data-state={sign.state}
      data-certain={sign.certain}
      aria-haspopup="dialog"
      title={t('glance.clientsTitle')}
      onClick={() => model.openList()}
    >
      <span className="bus-sign-mark" aria-hidden="true">
        {sign.state === 'ok' ? '✔' : sign.state === 'none' ? '!' : '?'}
      </span>
      <span className="bus-sign-text">
        <span className="bus-sign-main">{t(title[sign.state])}</span>
        <span className="bus-sign-detail">{detail(sign, t)}</span>
      </span>
      <span className="bus-sign-more" aria-hidden="true">
        ›
      </span>
    </button>
  );
}
