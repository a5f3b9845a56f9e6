// The current-rider card bound to the rider model.
import { useStore } from '../../hooks/useStore';
import type { RiderModel } from './riderModel';
import { RiderCardView } from './RiderCardView';

export function RiderCard({ model }: { model: RiderModel }) {
  const rider = useStore(model.store, (s) => s.rider);
  return <RiderCardView rider={rider} />;
}
