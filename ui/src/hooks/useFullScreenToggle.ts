// The display pages' full-screen toggle.
import { useEffect } from 'react';

function toggleFullScreen(): void {
  if (document.fullscreenElement) {
    void document.exitFullscreen().catch(() => undefined);
  } else {
    void document.documentElement.requestFullscreen?.().catch(() => undefined);
  }
}

/** F (either case) or a double-click anywhere toggles full screen for the whole page. */
export function useFullScreenToggle(): void {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.ctrlKey || e.metaKey || e.altKey || e.repeat) return;
      if (e.key === 'f' || e.key === 'F') toggleFullScreen();
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('dblclick', toggleFullScreen);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('dblclick', toggleFullScreen);
    };
  }, []);
}
