// The main window at 475 × 800 under axe-core and the keyboard, against the real bridge and tbox-sim:
// the window in the middle of a round with its cards unfolded, then each dialog it opens. No serious or
// critical finding, a ring on every control the keyboard reaches, and no text cut in any language.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { after, before, describe, it } from 'node:test';
import { launchBrowser, simAvailable } from './harness.mjs';
import { languages, openConsole, startScene } from './support/consoleScene.mjs';
import { overflows } from './support/overflows.mjs';

const axePath = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

/** The buttons of the bar and the cards that open a dialog, by test id: each dialog is checked open. */
const dialogOpeners = ['open-line-config', 'open-passages-log', 'open-outages', 'bus-sign'];

/** axe-core's serious and critical findings on the page as it is now, one line each. */
async function seriousFindings(page) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ path: axePath });
  return page.evaluate(async () => {
    // eslint-disable-next-line no-undef
    const { violations } = await axe.run(document);
    return violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  });
}

/** Opens the folded parts of the cards and the debug journal, so that they are checked too. */
async function unfoldCards(page) {
  const folded = page.locator('.fold-btn[aria-expanded="false"], [data-testid="toggle-debug"][aria-pressed="false"]');
  while ((await folded.count()) > 0) await folded.first().click();
}

/**
 * Tabs through the page, or through the element `within` selects from its start, until the focus comes
 * back to a control already reached. Returns how many controls it reached, those whose focus shows no
 * outline of at least 2 px, and the first one outside `within`.
 */
async function unringedStops(page, within) {
  await page.evaluate((scope) => {
    window.tabStops = new Set();
    if (scope) document.querySelector(scope).focus();
    else document.activeElement?.blur();
  }, within ?? null);
  const unringed = [];
  for (let i = 0; i < 100; i++) {
    await page.keyboard.press('Tab');
    const stop = await page.evaluate((scope) => {
      const el = document.activeElement;
      // The page itself is a stop between the last control and the first: walk on.
      if (!el || el === document.body) return 'page';
      if (window.tabStops.has(el)) return null;
      window.tabStops.add(el);
      const style = getComputedStyle(el);
      const name = (el.getAttribute('aria-label') || el.textContent || el.title || '').trim().slice(0, 30);
      return {
        name: `${el.tagName.toLowerCase()}${el.id ? `#${el.id}` : ''} "${name}"`,
        inside: scope === null || el.closest(scope) !== null,
        ringed: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2,
      };
    }, within ?? null);
    if (stop === null) break;
    if (stop === 'page') continue;
    if (!stop.inside) return { reached: await page.evaluate(() => window.tabStops.size), unringed, escaped: stop.name };
    if (!stop.ringed) unringed.push(stop.name);
  }
  return { reached: await page.evaluate(() => window.tabStops.size), unringed, escaped: null };
}

describe('the console under axe-core', { skip: !simAvailable && 'tbox-sim is not built', timeout: 180_000 }, () => {
  let scene;
  let browser;
  before(async () => {
    scene = await startScene();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await scene?.stop();
  });

  /** The console in `lang` for the test `t`, closed after it whatever happens. */
  const consoleFor = async (t, lang) => {
    const window = await openConsole(browser, scene, lang);
    t.after(() => window.close());
    return window;
  };

  it('the window mid-round, cards unfolded, in each language', async () => {
    for (const lang of languages) {
      const window = await openConsole(browser, scene, lang);
      try {
        await window.impulse();
        await unfoldCards(window.page);
        assert.deepEqual(await seriousFindings(window.page), [], lang);
        assert.deepEqual(window.errors, [], `${lang}: page errors`);
      } finally {
        await window.close();
      }
    }
  });

  it('no text cut or spilling out of its box, in each language and for each output type', async () => {
    const found = {};
    for (const lang of languages) {
      const window = await openConsole(browser, scene, lang);
      const { page } = window;
      try {
        await unfoldCards(page);
        for (const type of await page.locator('#output-type option').evaluateAll((os) => os.map((o) => o.value))) {
          await page.locator('#output-type').selectOption(type);
          if (['Fenêtre', 'LED Scoreboard'].includes(type)) await page.getByTestId('page-addresses').waitFor();
          const cut = await overflows(page, { scrolls: true });
          if (cut.length > 0) found[`${lang} ${type}`] = cut;
        }
      } finally {
        await window.close();
      }
    }
    assert.deepEqual(found, {});
  });

  it('every control the keyboard reaches shows its focus', async (t) => {
    const window = await consoleFor(t, 'fr');
    await unfoldCards(window.page);
    const { reached, unringed } = await unringedStops(window.page);
    // The bar alone holds more stops than this: a page the Tab key cannot walk is a failure too.
    assert.ok(reached > 10, `only ${reached} stops reached`);
    assert.deepEqual(unringed, []);
  });

  it('each dialog open: no finding, and the keyboard stays inside it', async (t) => {
    const window = await consoleFor(t, 'fr');
    const { page } = window;
    await window.impulse();
    // Every dialog is checked before the verdict, so one run names every dialog's findings.
    const found = {};
    for (const opener of dialogOpeners) {
      await page.getByTestId(opener).click();
      const dialog = page.getByRole('dialog');
      await dialog.waitFor();
      const { unringed, escaped } = await unringedStops(page, '[role="dialog"]');
      found[opener] = { axe: await seriousFindings(page), unringed, escaped };
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
    }
    const clean = Object.fromEntries(dialogOpeners.map((o) => [o, { axe: [], unringed: [], escaped: null }]));
    assert.deepEqual(found, clean);
  });
});
