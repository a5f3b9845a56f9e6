// The current-rider card bound to the window's rider record.
import { useWindow } from '../main-window/windowContext';
import { RiderCardView } from './RiderCardView';

export function RiderCard() {
  const rider = useWindow((s) => s.rider);
  return <RiderCardView rider={rider} />;
}
