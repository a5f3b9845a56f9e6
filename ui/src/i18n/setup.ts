// The translation facility: the text table, English fallback, {{value}} placeholders.
import i18next from 'i18next';
import { initReactI18next } from 'react-i18next';
import { texts } from './texts';
import { languageKey, startLanguage } from './language';

function storedLanguage(): string | null {
  try {
    return localStorage.getItem(languageKey);
  } catch {
    return null;
  }
}

export function setupI18n(lng = startLanguage(storedLanguage(), navigator.language)) {
  void i18next.use(initReactI18next).init({
    resources: {
      fr: { translation: texts.fr },
      en: { translation: texts.en },
      nl: { translation: texts.nl },
    },
    lng,
    fallbackLng: 'en',
    nsSeparator: false,
    interpolation: { escapeValue: false },
    returnNull: false,
    initAsync: false,
  });
  // Screen readers and the spelling of the page follow the chosen language.
  const markPage = (code: string) => document.documentElement.setAttribute('lang', code);
  markPage(i18next.language);
  i18next.on('languageChanged', markPage);
  return i18next;
}

/** Switches every text at once and remembers the choice. */
export function switchLanguage(code: string): void {
  if (i18next.language === code) return;
  try {
    localStorage.setItem(languageKey, code);
  } catch {
    // Storage unavailable: the switch still applies to this page.
  }
  void i18next.changeLanguage(code);
}
