import { useTranslation } from 'react-i18next';

export function MainWindow() {
  const { t } = useTranslation();
  return <div className="p-3">{t('app.title')}</div>;
}
