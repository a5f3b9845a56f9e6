import { describe, expect, it } from 'vitest';
import { texts } from './texts';
import { startLanguage } from './language';
import { setupI18n } from './setup';

function keysOf(obj: object, prefix = ''): string[] {
  return Object.entries(obj).flatMap(([k, v]) =>
    typeof v === 'object' ? keysOf(v as object, `${prefix}${k}.`) : [`${prefix}${k}`],
  );
}

describe('text table', () => {
  it('holds the same keys in every language, none empty', () => {
    const fr = keysOf(texts.fr).sort();
    expect(fr).toHaveLength(269);
    expect(keysOf(texts.en).sort()).toEqual(fr);
    expect(keysOf(texts.nl).sort()).toEqual(fr);
    for (const lang of ['fr', 'en', 'nl'] as const) {
      const at = (key: string) =>
        key.split('.').reduce<unknown>((o, k) => (o as Record<string, unknown>)[k], texts[lang]);
      expect(
        fr.filter((k) => String(at(k)).trim() === ''),
        lang,
      ).toEqual([]);
    }
  });

  it.each([
    ['stored language wins over the browser', 'en', 'fr-FR', 'en'],
    ['browser language reduced to its primary subtag', null, 'nl-NL', 'nl'],
    ['region variant of French', null, 'fr-BE', 'fr'],
    ['no stored and no browser language', null, undefined, 'en'],
    ['a language without texts is kept (texts fall back to English)', null, 'de-AT', 'de'],
  ])('start language: %s', (_name, stored, browser, expected) => {
    expect(startLanguage(stored, browser)).toBe(expected);
  });

  it('looks up in the current language, falls back to English, then to the default text', () => {
    const i18n = setupI18n('de');
    expect(i18n.t('connection.connect')).toBe('Connect');
    expect(i18n.t('logModal.noSuchText', '→ Départ')).toBe('→ Départ');
    for (const lng of ['fr', 'en', 'nl']) {
      void i18n.changeLanguage(lng);
      expect(i18n.t('calc.delta', { value: '8.00' })).toBe('Δ = 8.00 s');
    }
    void i18n.changeLanguage('nl');
    expect(i18n.t('badges.serial')).toBe('Serieel');
    expect(i18n.t('protocolPanel.ticks.0_1s')).toBe('0,1 s');
  });
});
