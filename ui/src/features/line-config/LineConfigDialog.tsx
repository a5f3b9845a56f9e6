// Edits which device input feeds which Equipe line. The edits are a draft: Save applies them, Esc,
// Cancel and the cross drop them; a row the device or Equipe could not use says why beside it.
import { Trans, useTranslation } from 'react-i18next';
import { ConfirmButton } from '../../components/ConfirmButton';
import { ConsoleDialog } from '../../components/ConsoleDialog';
import { useStore } from '../../hooks/useStore';
import type { LineConfigModel } from './lineConfigModel';
import { checkMapping, mappingValid, type RowCheck } from './mappingRules';

const titleId = 'line-config-title';

function Reason({ id, text }: { id: string; text: string | null }) {
  return text === null ? null : (
    <div id={id} className="invalid-feedback d-block">
      {text}
    </div>
  );
}

function useReasons(check: RowCheck): { source: string | null; target: string | null } {
  const { t } = useTranslation();
  return {
    source: check.source === null ? null : t(`configModal.sourceProblem.${check.source}`, { row: check.firstRow }),
    target: check.target === null ? null : t(`configModal.targetProblem.${check.target}`),
  };
}

function MappingRow({
  c,
  index,
  source,
  mapped,
  check,
}: {
  c: LineConfigModel;
  index: number;
  source: string;
  mapped: string;
  check: RowCheck;
}) {
  const { t } = useTranslation();
  const reasons = useReasons(check);
  const draft = useStore(c.store, (s) => s.draft);
  const edit = (field: 'source' | 'mapped', value: string) =>
    c.editDraft(draft.map((e, j) => (j === index ? { ...e, [field]: value } : e)));
  const sourceReason = `mapping-source-reason-${index}`;
  const targetReason = `mapping-target-reason-${index}`;
  return (
    <tr data-testid="mapping-row">
      <td>
        <input
          className={`form-control form-control-sm${reasons.source ? ' is-invalid' : ''}`}
          placeholder={t('configModal.sourcePlaceholder')}
          value={source}
          aria-label={t('configModal.signalSource')}
          aria-invalid={reasons.source !== null}
          aria-describedby={reasons.source ? sourceReason : undefined}
          onChange={(ev) => edit('source', ev.target.value)}
        />
        <Reason id={sourceReason} text={reasons.source} />
      </td>
      <td>
        <input
          className={`form-control form-control-sm${reasons.target ? ' is-invalid' : ''}`}
          placeholder={t('configModal.nodePlaceholder')}
          value={mapped}
          aria-label={t('configModal.node')}
          aria-invalid={reasons.target !== null}
          aria-describedby={reasons.target ? targetReason : undefined}
          onChange={(ev) => edit('mapped', ev.target.value)}
        />
        <Reason id={targetReason} text={reasons.target} />
      </td>
      <td className="text-end align-top">
        <button
          type="button"
          className="btn btn-sm btn-outline-danger"
          onClick={() => c.editDraft(draft.filter((_, j) => j !== index))}
        >
          {t('common.delete')}
        </button>
      </td>
    </tr>
  );
}

export function LineConfigDialog({ model: c }: { model: LineConfigModel }) {
  const { t } = useTranslation();
  const open = useStore(c.store, (s) => s.configOpen);
  const draft = useStore(c.store, (s) => s.draft);
  const checks = checkMapping(draft);
  const valid = mappingValid(checks);

  return (
    <ConsoleDialog
      show={open}
      onHide={() => c.setConfigOpen(false)}
      titleId={titleId}
      title={t('configModal.title')}
      size="lg"
      scrollable={false}
    >
      <p className="small text-body-secondary">
        <Trans i18nKey="configModal.help" components={{ strong: <strong />, code: <code /> }} />
      </p>
      <table className="table table-sm align-middle mb-2" data-testid="mapping-table">
        <thead>
          <tr>
            <th style={{ width: '45%' }}>{t('configModal.signalSource')}</th>
            <th style={{ width: '45%' }}>{t('configModal.node')}</th>
            <th>
              <span className="visually-hidden">{t('configModal.actions')}</span>
            </th>
          </tr>
        </thead>
        <tbody>
          {draft.map((e, i) => (
            <MappingRow key={i} c={c} index={i} source={e.source} mapped={e.mapped} check={checks[i]} />
          ))}
        </tbody>
      </table>
      <div className="d-flex flex-wrap gap-2">
        <button
          type="button"
          className="btn btn-sm btn-outline-light"
          onClick={() => c.editDraft([...draft, { source: '', mapped: '' }])}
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
        <button type="button" className="btn btn-sm btn-secondary" onClick={() => c.setConfigOpen(false)}>
          {t('configModal.cancel')}
        </button>
        <button
          type="button"
          className="btn btn-sm btn-primary"
          disabled={!valid}
          title={valid ? undefined : t('configModal.fixFirst')}
          onClick={() => c.saveDraft()}
        >
          {t('common.save')}
        </button>
      </div>
    </ConsoleDialog>
  );
}
