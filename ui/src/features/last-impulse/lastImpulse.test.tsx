import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { setupI18n } from '../../i18n/setup';
import { Sounds } from '../../lib/sounds';
import { LastImpulseCard } from './LastImpulseCard';
import { ageParts, heldMs, LastImpulseModel } from './lastImpulseModel';

describe('the last impulse', () => {
  beforeAll(() => setupI18n('en'));
  afterEach(() => vi.useRealTimers());

  it.each([
    [-500, 'seconds', 0],
    [999, 'seconds', 0],
    [59_999, 'seconds', 59],
    [60_000, 'minutes', 1],
    [3_599_999, 'minutes', 59],
    [3_600_000, 'hours', 1],
    [26 * 3_600_000, 'hours', 26],
  ] as const)('%i ms reads as %s %i', (ms, key, n) => {
    expect(ageParts(ms)).toEqual({ key, n });
  });

  it('is held large with its age ticking, then stays, smaller', () => {
    vi.useFakeTimers();
    vi.setSystemTime(Date.UTC(2025, 0, 1, 10, 0, 0));
    const m = new LastImpulseModel();
    render(<LastImpulseCard model={m} sounds={new Sounds({ storage: localStorage, makeContext: () => null })} />);
    const block = screen.getByTestId('last-impulse');
    expect(block.textContent).toBe('No impulse yet');

    act(() => m.show({ timeTicks: Date.UTC(2025, 0, 1, 9, 59, 59, 250), node: ' b ' }, 'utc', false));
    expect(block.dataset.held).toBe('true');
    expect(screen.getByTestId('last-impulse-time').textContent).toBe('09:59:59.250');
    expect(block.textContent).toContain('B');
    expect(screen.getByTestId('last-impulse-age').textContent).toBe('0 s ago');

    act(() => vi.advanceTimersByTime(3000));
    expect(screen.getByTestId('last-impulse-age').textContent).toBe('3 s ago');
    expect(block.dataset.held).toBe('true');
    act(() => vi.advanceTimersByTime(heldMs - 3000));
    expect(block.dataset.held).toBe('false');
    expect(screen.getByTestId('last-impulse-time').textContent).toBe('09:59:59.250');

    // The next one is held again, even on the same line at the same time.
    act(() => m.show({ timeTicks: Date.UTC(2025, 0, 1, 9, 59, 59, 250), node: 'B' }, 'utc', false));
    expect(block.dataset.held).toBe('true');
    expect(screen.getByTestId('last-impulse-age').textContent).toBe('0 s ago');
  });
});
