// Where the judges' and the public's computers open the chosen page: each network address of this
// computer with the page server's port, a copy button and a QR code drawn here.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useStore } from '../../hooks/useStore';
import { copyText, pageUrls } from '../../lib/pageAddresses';
import { pagePath, type OutputPanelController } from './outputPanelController';
import { QrCode } from './QrCode';

/** An address to open elsewhere: wrapped rather than cut, with a copy button and a QR code. */
export function AddressRow({ url }: { url: string }) {
  const { t } = useTranslation();
  const [copied, setCopied] = useState<boolean | null>(null);
  const [qr, setQr] = useState(false);
  return (
    <li className="page-address">
      <div className="d-flex flex-wrap align-items-center gap-1">
        <code className="page-url">{url}</code>
        <button
          type="button"
          className="btn btn-sm toolbar-btn py-0 text-nowrap"
          onClick={() =>
            copyText(url).then(
              () => setCopied(true),
              () => setCopied(false),
            )
          }
        >
          {copied === null ? t('pages.copy') : copied ? t('pages.copied') : t('pages.copyFailed')}
        </button>
        <button
          type="button"
          className="btn btn-sm toolbar-btn py-0"
          aria-pressed={qr}
          title={t('pages.qrTitle')}
          onClick={() => setQr(!qr)}
        >
          QR
        </button>
      </div>
      {qr && (
        <div className="mt-1">
          <QrCode text={url} label={t('pages.qrOf', { url })} />
        </div>
      )}
    </li>
  );
}

export function PageAddresses({ model: c }: { model: OutputPanelController }) {
  const { t } = useTranslation();
  const server = useStore(c.store, (s) => s.pageServer);
  const type = useStore(c.store, (s) => s.type);
  useEffect(() => void c.loadPageServer(), [c]);
  if (!server) return null;
  const urls = pageUrls(server, pagePath(type));
  return (
    <div className="page-addresses mt-2" data-testid="page-addresses">
      <div className="small text-body-secondary mb-1">{t('pages.title')}</div>
      {!server.lanReachable ? (
        <div className="small text-warning-emphasis">{t('pages.localOnly', { port: server.port })}</div>
      ) : urls.length === 0 ? (
        <div className="small text-warning-emphasis">{t('pages.noNetwork')}</div>
      ) : (
        <ul className="list-unstyled mb-0 d-flex flex-column gap-1">
          {urls.map((u) => (
            <AddressRow key={u} url={u} />
          ))}
        </ul>
      )}
    </div>
  );
}
