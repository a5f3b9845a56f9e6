// The page's routes: "/" is the main window; the display pages live beside it.
import { HashRouter, Route, Routes } from 'react-router-dom';
import { Scoreboard } from '../features/scoreboard/Scoreboard';
import { Timekeeping } from '../features/timekeeping/Timekeeping';
import { displayRouteBusUrl } from '../lib/host';
import { MainWindow } from './main-window/MainWindow';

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
