// Edits which device input feeds which Equipe line; edits show in the reflector at once.
import Modal from 'react-bootstrap/Modal';
import { Trans, useTranslation } from 'react-i18next';
import { ConfirmButton } from '../../components/ConfirmButton';
import { useStore } from '../../hooks/useStore';
import type { LineConfigModel } from './lineConfigModel';

export function LineConfigDialog({ model: c }: { model: LineConfigModel }) {
  const { t } = useTranslation();
  const open = useStore(c.store, (s) => s.configOpen);
  const mapping = useStore(c.store, (s) => s.mapping);

  const edit = (i: number, field: 'source' | 'mapped', value: string) =>
    c.editMapping(mapping.map((e, j) => (j === i ? { ...e, [field]: value } : e)));

  return (
    <Modal show={open} onHide={() => c.setConfigOpen(false)} size="lg" centered fullscreen="sm-down">
      <Modal.Header closeButton closeVariant="white">
        <Modal.Title as="h5">{t('configModal.title')}</Modal.Title>
      </Modal.Header>
      <Modal.Body>
        <p className="small text-body-secondary">
          <Trans i18nKey="configModal.help" components={{ strong: <strong />, code: <code /> }} />
        </p>
        <table className="table table-sm align-middle mb-2" data-testid="mapping-table">
          <thead>
            <tr>
              <th style={{ width: '45%' }}>{t('configModal.signalSource')}</th>
              <th style={{ width: '45%' }}>{t('configModal.node')}</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {mapping.map((e, i) => (
              <tr key={i}>
                <td>
                  <input
                    className="form-control form-control-sm"
                    placeholder={t('configModal.sourcePlaceholder')}
                    value={e.source}
                    aria-label={t('configModal.signalSource')}
                    onChange={(ev) => edit(i, 'source', ev.target.value)}
                  />
                </td>
                <td>
                  <input
                    className="form-control form-control-sm"
                    placeholder={t('configModal.nodePlaceholder')}
                    value={e.mapped}
                    aria-label={t('configModal.node')}
                    onChange={(ev) => edit(i, 'mapped', ev.target.value)}
                  />
                </td>
                <td className="text-end">
                  <button
                    type="button"
                    className="btn btn-sm btn-outline-danger"
                    onClick={() => c.editMapping(mapping.filter((_, j) => j !== i))}
                  >
                    {t('common.delete')}
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
        <div className="d-flex gap-2">
          <button
            type="button"
            className="btn btn-sm btn-outline-light"
            onClick={() => c.editMapping([...mapping, { source: '', mapped: '' }])}
          >
            {t('common.addRow')}
          </button>
          <span className="ms-auto">
            <ConfirmButton
              label={t('common.reset')}
              question={t('confirm.resetMapping')}
              className="btn btn-sm btn-outline-warning"
              testId="reset-mapping"
              onConfirm={() => c.resetMapping()}
            />
          </span>
          <button
            type="button"
            className="btn btn-sm btn-primary"
            onClick={() => {
              c.saveMapping(mapping);
              c.setConfigOpen(false);
            }}
          >
            {t('common.save')}
          </button>
        </div>
      </Modal.Body>
    </Modal>
  );
}
