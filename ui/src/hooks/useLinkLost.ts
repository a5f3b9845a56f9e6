// The display pages' "connection lost" state: a short drop passes unseen, a real one is shown plainly.
import { useEffect, useState } from 'react';

export const linkGraceMs = 1500;

/** True once the link has stayed down for the grace; false again as soon as it is back. */
export function useLinkLost(up: boolean, graceMs = linkGraceMs): boolean {
  const [lost, setLost] = useState(false);
  useEffect(() => {
    if (up) return undefined;
    const timer = setTimeout(() => setLost(true), graceMs);
    // The link came back (or the page goes): no longer lost.
    return () => {
      clearTimeout(timer);
      setLost(false);
    };
  }, [up, graceMs]);
  return lost;
}
