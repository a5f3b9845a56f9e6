import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { linkGraceMs, useLinkLost } from './useLinkLost';
import { hintShowMs, useOperatorHints } from './useOperatorHints';

describe('display page hooks', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('the link is lost only after the grace, and found again at once', () => {
    const { result, rerender } = renderHook(({ up }) => useLinkLost(up), { initialProps: { up: true } });
    rerender({ up: false });
    act(() => vi.advanceTimersByTime(linkGraceMs - 100));
    expect(result.current).toBe(false);
    rerender({ up: true });
    rerender({ up: false });
    act(() => vi.advanceTimersByTime(linkGraceMs - 100));
    expect(result.current, 'a short drop restarts the grace').toBe(false);
    act(() => vi.advanceTimersByTime(100));
    expect(result.current).toBe(true);
    rerender({ up: true });
    expect(result.current).toBe(false);
  });

  it('operator hints fade after a while and come back on a mouse move', () => {
    const { result } = renderHook(() => useOperatorHints());
    expect(result.current).toBe(true);
    act(() => vi.advanceTimersByTime(hintShowMs));
    expect(result.current).toBe(false);
    act(() => {
      window.dispatchEvent(new MouseEvent('mousemove'));
    });
    expect(result.current).toBe(true);
    act(() => vi.advanceTimersByTime(hintShowMs));
    expect(result.current).toBe(false);
  });
});
