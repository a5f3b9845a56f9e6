// Shrinks a one-line name to its box (see fitName), again whenever the box changes size.
import { useLayoutEffect, useRef } from 'react';
import { fitName } from '../lib/nameFit';

/** `minRatio` is the smallest size as a share of the style sheet's size for the element. */
export function useNameFit<E extends HTMLElement>(text: string, minRatio = 0.55) {
  const ref = useRef<E>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return undefined;
    const fit = () => {
      el.style.fontSize = '';
      const base = parseFloat(getComputedStyle(el).fontSize);
      const width = el.scrollWidth;
      if (!base) return;
      const { size, clipped } = fitName(text, el.clientWidth, base, base * minRatio, (_t, px) => (width * px) / base);
      el.style.fontSize = `${size}px`;
      el.dataset.clipped = String(clipped);
    };
    fit();
    if (typeof ResizeObserver === 'undefined') return undefined;
    let lastWidth = el.clientWidth;
    const observer = new ResizeObserver(() => {
      if (el.clientWidth === lastWidth) return;
      lastWidth = el.clientWidth;
      fit();
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [text, minRatio]);
  return ref;
}
