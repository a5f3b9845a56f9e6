// Follows a store that changes faster than the screen: at most one call per animation frame.
import type { ReadableStore } from './store';

export interface FrameScheduler {
  request(callback: () => void): number;
  cancel(id: number): void;
}

const animationFrames: FrameScheduler = {
  request: (callback) => requestAnimationFrame(callback),
  cancel: (id) => cancelAnimationFrame(id),
};

/** Calls `apply` once in the frame after any number of changes of `store`; returns the unsubscribe. */
export function followPerFrame<T>(
  store: ReadableStore<T>,
  apply: (state: T) => void,
  frames: FrameScheduler = animationFrames,
): () => void {
  let pending: number | undefined;
  const unsubscribe = store.subscribe(() => {
    if (pending !== undefined) return;
    pending = frames.request(() => {
      pending = undefined;
      apply(store.get());
    });
  });
  return () => {
    unsubscribe();
    if (pending !== undefined) frames.cancel(pending);
    pending = undefined;
  };
}
