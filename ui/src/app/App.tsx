// The page's routes: "/" is the main window; the display pages live beside it.
import { HashRouter, Route, Routes } from 'react-router-dom';
import { MainWindow } from '../features/main-window/MainWindow';
import { Scoreboard } from '../features/scoreboard/Scoreboard';
import { Timekeeping } from '../features/timekeeping/Timekeeping';
import { displayRouteBusUrl } from '../lib/host';

export function App() {
  return (
    <HashRouter>
      <Routes>
        <Route path="/" element={<MainWindow />} />
        <Route path="/timekeeping" element={<Timekeeping url={displayRouteBusUrl()} />} />
        <Route path="/scoreboard" element={<Scoreboard url={displayRouteBusUrl()} />} />
        <Route path="*" element={<MainWindow />} />
      </Routes>
    </HashRouter>
  );
}
