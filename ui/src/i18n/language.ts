// Which language the window starts in, and which ones have texts.
import type { Language } from './texts';

export const languages: readonly { code: Language; title: string; flag: 'fr' | 'gb' | 'nl' }[] = [
  { code: 'fr', title: 'Français', flag: 'fr' },
  { code: 'en', title: 'English', flag: 'gb' },
  { code: 'nl', title: 'Nederlands', flag: 'nl' },
];

export const languageKey = 'lang';

/** The stored choice, else the browser's primary language subtag, else English. */
export function startLanguage(stored: string | null, browserLanguage: string | undefined): string {
  if (stored) return stored;
  const primary = browserLanguage?.split('-')[0];
  return primary ? primary : 'en';
}
