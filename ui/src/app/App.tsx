// The page's routes: "/" is the main window; the display pages live beside it.
import { HashRouter, Route, Routes } from 'react-router-dom';
import { MainWindow } from '../features/main-window/MainWindow';

export function App() {
  return (
    <HashRouter>
      <Routes>
        <Route path="/" element={<MainWindow />} />
        {/* Display pages: "/timekeeping" (features/timekeeping) and "/scoreboard" (features/scoreboard). */}
        <Route path="*" element={<MainWindow />} />
      </Routes>
    </HashRouter>
  );
}
