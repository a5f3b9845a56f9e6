// Text that does not fit: what a page shows cut off or spilling out of its box, on any screen.

/**
 * Every element that shows text and runs past its own box, its parent's or the window; a page that
 * `scrolls` may run past the window's bottom.
 */
export const overflows = (page, { scrolls = false } = {}) =>
  page.evaluate((scrolls) => {
    const out = [];
    const view = { left: 0, top: 0, right: innerWidth, bottom: scrolls ? Infinity : innerHeight };
    const past = (a, b) => a.left < b.left - 1 || a.top < b.top - 1 || a.right > b.right + 1 || a.bottom > b.bottom + 1;
    for (const el of document.querySelectorAll('body *')) {
      const own = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim() !== '');
      const style = getComputedStyle(el);
      if (
        !own ||
        el.getClientRects().length === 0 ||
        style.visibility === 'hidden' ||
        style.opacity === '0' ||
        el.closest('.visually-hidden')
      )
        continue;
      const r = el.getBoundingClientRect();
      const clippedText = el.scrollWidth > el.clientWidth + 1 && el.dataset.clipped !== 'false';
      const parent = el.parentElement.getBoundingClientRect();
      if (clippedText || past(r, parent) || past(r, view))
        out.push(`${el.className || el.tagName} "${el.textContent.trim().slice(0, 30)}"`);
    }
    return out;
  }, scrolls);
