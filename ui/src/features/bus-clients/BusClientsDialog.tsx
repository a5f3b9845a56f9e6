// The clients of the bus, one row each: what it is, from where, since when, how much went each way.
import { useTranslation } from 'react-i18next';
import { ConsoleDialog } from '../../components/ConsoleDialog';
import { useStore } from '../../hooks/useStore';
import type { BusClient } from '../../lib/busSign';
import type { BusClientsModel } from './busClientsModel';

const pad = (n: number) => String(n).padStart(2, '0');

/** HH:MM:SS on this computer's clock. */
function clockTime(ms: number): string {
  const d = new Date(ms);
  return `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

const knownKinds = ['native', 'window', 'page', 'site'];

function ClientRow({ client: c }: { client: BusClient }) {
  const { t } = useTranslation();
  const kind = knownKinds.includes(c.kind) ? t(`glance.kinds.${c.kind}`) : c.kind;
  return (
    <tr data-testid="bus-client" data-kind={c.kind}>
      <td>
        <div>
          {kind}
          {c.sentOutput && (
            <span className="badge text-bg-success ms-1" title={t('glance.sentResultsTitle')}>
              {t('glance.sentResults')}
            </span>
          )}
        </div>
        {c.origin && <div className="small text-body-secondary text-break">{c.origin}</div>}
        <div className="font-monospace text-nowrap">{c.remote}</div>
      </td>
      <td className="font-monospace text-nowrap">{clockTime(c.sinceMs)}</td>
      <td className="font-monospace text-nowrap text-end">
        {c.sent} / {c.received}
      </td>
      <td className={`font-monospace text-nowrap text-end${c.lost > 0 ? ' text-danger-emphasis fw-semibold' : ''}`}>
        {c.lag} / {c.lost}
      </td>
    </tr>
  );
}

export function BusClientsDialog({ model: m }: { model: BusClientsModel }) {
  const { t } = useTranslation();
  const open = useStore(m.store, (s) => s.listOpen);
  const clients = useStore(m.store, (s) => s.clients);
  return (
    <ConsoleDialog
      show={open}
      onHide={() => m.closeList()}
      titleId="bus-clients-title"
      title={t('glance.clientsTitle')}
      size="lg"
    >
      {clients === null ? (
        <p className="text-body-secondary mb-0">{t('glance.busUnknownDetail')}</p>
      ) : clients.length === 0 ? (
        <p className="text-body-secondary mb-0">{t('glance.noClients')}</p>
      ) : (
        <table className="table table-sm align-middle small mb-0 bus-clients-table">
          <thead>
            <tr>
              <th scope="col">{`${t('glance.cols.kind')} · ${t('glance.cols.remote')}`}</th>
              <th scope="col">{t('glance.cols.since')}</th>
              <th scope="col" className="text-end" title={t('glance.cols.textsTitle')}>
                {t('glance.cols.texts')}
              </th>
              <th scope="col" className="text-end" title={t('glance.cols.lagTitle')}>
                {t('glance.cols.lag')}
              </th>
            </tr>
          </thead>
          <tbody>
            {clients.map((c) => (
              <ClientRow key={c.id} client={c} />
            ))}
          </tbody>
        </table>
      )}
    </ConsoleDialog>
  );
}
