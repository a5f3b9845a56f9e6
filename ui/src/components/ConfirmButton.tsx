// A button for an action that cannot be undone: the first press asks, in place, and only "yes" acts.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

export interface ConfirmButtonProps {
  label: string;
  /** The question shown in place of the button. */
  question: string;
  onConfirm: () => void;
  className?: string;
  /** When false the button acts at once (nothing is at stake). */
  ask?: boolean;
  title?: string;
  testId?: string;
}

export function ConfirmButton({
  label,
  question,
  onConfirm,
  className,
  ask = true,
  title,
  testId,
}: ConfirmButtonProps) {
  const { t } = useTranslation();
  const [asking, setAsking] = useState(false);
  if (!asking) {
    return (
      <button
        type="button"
        className={className}
        title={title}
        data-testid={testId}
        onClick={() => (ask ? setAsking(true) : onConfirm())}
      >
        {label}
      </button>
    );
  }
  return (
    <span className="confirm-inline d-inline-flex align-items-center gap-1" role="group" aria-label={question}>
      <span className="small text-warning-emphasis">{question}</span>
      <button
        type="button"
        className="btn btn-sm btn-danger"
        autoFocus
        onClick={() => {
          setAsking(false);
          onConfirm();
        }}
      >
        {t('confirm.yes')}
      </button>
      <button type="button" className="btn btn-sm btn-outline-secondary" onClick={() => setAsking(false)}>
        {t('confirm.no')}
      </button>
    </span>
  );
}
