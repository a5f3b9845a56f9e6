// Entry of timekeeping.html: the Timekeeping page on the bus of the host that served it (so a judges' PC
// that opened it from the network reaches this computer's bus), or the one its `ws` parameter gives.
import 'bootstrap/dist/css/bootstrap.min.css';
import { createRoot } from 'react-dom/client';
import { Timekeeping } from './features/timekeeping/Timekeeping';
import { setupI18n } from './i18n/setup';
import { displayRouteBusUrl } from './lib/host';

setupI18n();

const root = document.getElementById('root');
if (root) createRoot(root).render(<Timekeeping url={displayRouteBusUrl()} />);
