// Operator hints on a public screen: shown for a few seconds after load or a mouse move, then faded out.
import { useEffect, useState } from 'react';

export const hintShowMs = 5000;

export function useOperatorHints(showMs = hintShowMs): boolean {
  const [shown, setShown] = useState(true);
  useEffect(() => {
    let timer = setTimeout(() => setShown(false), showMs);
    const onMove = () => {
      clearTimeout(timer);
      setShown(true);
      timer = setTimeout(() => setShown(false), showMs);
    };
    window.addEventListener('mousemove', onMove);
    return () => {
      clearTimeout(timer);
      window.removeEventListener('mousemove', onMove);
    };
  }, [showMs]);
  return shown;
}
