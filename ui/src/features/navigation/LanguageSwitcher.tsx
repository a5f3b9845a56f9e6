// Three flag buttons that switch every text of the window at once.
import { useTranslation } from 'react-i18next';
import frFlag from 'flag-icons/flags/1x1/fr.svg';
import gbFlag from 'flag-icons/flags/1x1/gb.svg';
import nlFlag from 'flag-icons/flags/1x1/nl.svg';
import { languages } from '../../i18n/language';
import { switchLanguage } from '../../i18n/setup';

const flags = { fr: frFlag, gb: gbFlag, nl: nlFlag };

export function LanguageSwitcher() {
  const { i18n } = useTranslation();
  const current = i18n.language ?? '';
  return (
    <div className="btn-group lang-switcher" role="group" aria-label="Language switcher">
      {languages.map((l) => {
        const active = current.startsWith(l.code);
        return (
          <button
            key={l.code}
            type="button"
            className={`btn btn-sm lang-btn${active ? ' active' : ''}`}
            title={l.title}
            aria-pressed={active}
            data-lang={l.code}
            onClick={() => switchLanguage(l.code)}
          >
            <img src={flags[l.flag]} alt="" className="lang-flag" width={20} height={20} />
            <span className="visually-hidden">{l.title}</span>
          </button>
        );
      })}
    </div>
  );
}
