// Reads one slice of a store; the component re-renders only when that slice changes.
import { useCallback, useRef, useSyncExternalStore } from 'react';
import type { ReadableStore } from '../lib/store';

export function useStore<T extends object, S>(store: ReadableStore<T>, select: (s: T) => S): S {
  const last = useRef<{ state: T; value: S } | undefined>(undefined);
  const getSnapshot = useCallback(() => {
    const state = store.get();
    if (last.current && last.current.state === state) return last.current.value;
    const value = select(state);
    // Keep the old reference when the slice is unchanged, so React skips the render.
    if (last.current && Object.is(last.current.value, value)) {
      last.current = { state, value: last.current.value };
      return last.current.value;
    }
    last.current = { state, value };
    return value;
  }, [store, select]);
  return useSyncExternalStore(store.subscribe, getSnapshot, getSnapshot);
}
