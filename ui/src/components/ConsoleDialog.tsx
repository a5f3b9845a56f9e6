// The console's dialogs, one way: named by their title, Tab kept inside, full screen on a phone. A
// dialog closes by its header's cross, or by a Close button where the header holds the dialog's actions.
import type { ReactNode } from 'react';
import Modal from 'react-bootstrap/Modal';
import { useTranslation } from 'react-i18next';
import { keepTabInside } from '../lib/focusTrap';

export function ConsoleDialog({
  show,
  onHide,
  titleId,
  title,
  size = 'xl',
  scrollable = true,
  close = 'cross',
  children,
}: {
  show: boolean;
  onHide: () => void;
  titleId: string;
  title: ReactNode;
  size?: 'lg' | 'xl';
  scrollable?: boolean;
  close?: 'cross' | 'button';
  children: ReactNode;
}) {
  const { t } = useTranslation();
  const cross = close === 'cross';
  return (
    <Modal
      show={show}
      onHide={onHide}
      size={size}
      centered
      scrollable={scrollable}
      fullscreen="sm-down"
      aria-labelledby={titleId}
      onKeyDown={keepTabInside}
    >
      <Modal.Header closeButton={cross} closeVariant={cross ? 'white' : undefined} closeLabel={t('common.close')}>
        <Modal.Title as="h5" id={titleId}>
          {title}
        </Modal.Title>
        {!cross && (
          <button type="button" className="btn btn-sm btn-secondary ms-auto" onClick={onHide}>
            {t('common.close')}
          </button>
        )}
      </Modal.Header>
      <Modal.Body>{children}</Modal.Body>
    </Modal>
  );
}
