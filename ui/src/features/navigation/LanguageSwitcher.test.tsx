import { act, fireEvent, render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { setupI18n } from '../../i18n/setup';
import { LanguageSwitcher } from './LanguageSwitcher';

const pressed = (view: ReturnType<typeof render>) =>
  Array.from(view.container.querySelectorAll('button[aria-pressed="true"]')).map((b) => b.getAttribute('data-lang'));

describe('language switcher', () => {
  it.each([
    ['Dutch', 'nl', ['nl']],
    ['a language without texts highlights none', 'de', []],
  ])('%s', (_name, lng, expected) => {
    setupI18n(lng);
    expect(pressed(render(<LanguageSwitcher />))).toEqual(expected);
  });

  it('switches, stores the choice, and ignores a press on the current language', () => {
    const i18n = setupI18n('fr');
    const view = render(<LanguageSwitcher />);
    fireEvent.click(view.getByTitle('Français'));
    expect(localStorage.getItem('lang')).toBeNull();
    act(() => void fireEvent.click(view.getByTitle('English')));
    expect(localStorage.getItem('lang')).toBe('en');
    expect(i18n.t('badges.serial')).toBe('Serial');
    expect(pressed(view)).toEqual(['en']);
    expect(document.documentElement.lang).toBe('en');
  });
});
