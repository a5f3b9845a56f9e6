// Keeps the page at its own zoom: Ctrl+wheel and Ctrl/Cmd with + - = 0 are cancelled.

const zoomKeys = new Set(['+', '-', '=', '0']);

export function installZoomGuard(target: Window = window): () => void {
  const onWheel = (e: WheelEvent) => {
    if (e.ctrlKey) e.preventDefault();
  };
  const onKey = (e: KeyboardEvent) => {
    if ((e.ctrlKey || e.metaKey) && zoomKeys.has(e.key)) e.preventDefault();
  };
  // Non-passive, or the wheel event could not be cancelled.
  target.addEventListener('wheel', onWheel, { passive: false });
  target.addEventListener('keydown', onKey);
  return () => {
    target.removeEventListener('wheel', onWheel);
    target.removeEventListener('keydown', onKey);
  };
}
