// Entry of timekeeping.html: the Timekeeping page on the default bus address, or the one its `ws` parameter gives.
import 'bootstrap/dist/css/bootstrap.min.css';
import { createRoot } from 'react-dom/client';
import { Timekeeping } from './features/timekeeping/Timekeeping';
import { busUrlOverride, timekeepingPageBusUrl } from './lib/host';

const root = document.getElementById('root');
if (root) createRoot(root).render(<Timekeeping url={busUrlOverride() ?? timekeepingPageBusUrl} />);
