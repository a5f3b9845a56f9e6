// Entry of timekeeping.html: the Timekeeping page on the default bus address.
import { createRoot } from 'react-dom/client';

const root = document.getElementById('root');
if (root) createRoot(root).render(null);
