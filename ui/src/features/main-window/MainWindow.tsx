// The main window: bar, connection, outputs, lamps, rider and (in debug) the journal.
import { useEffect, useState } from 'react';
import { installZoomGuard } from '../../lib/zoomGuard';
import { RefusedOrigins } from '../bus-guard/RefusedOrigins';
import { ConnectionCard } from '../connection/ConnectionCard';
import { JournalCard } from '../journal/JournalCard';
import { LineConfigDialog } from '../line-config/LineConfigDialog';
import { NavigationBar } from '../navigation/NavigationBar';
import { PassagesLogDialog } from '../passages-log/PassagesLogDialog';
import { LineReflector } from '../reflector/LineReflector';
import { RiderCard } from '../rider-card/RiderCard';
import { OutputPanelCard } from './OutputPanelCard';
import { WindowContext, useWindow } from './windowContext';
import { WindowController } from './windowController';

function DebugJournal() {
  const debug = useWindow((s) => s.debug);
  return debug ? <JournalCard /> : null;
}

export function MainWindow() {
  const [controller] = useState(() => new WindowController());

  useEffect(() => {
    controller.start();
    return installZoomGuard();
  }, [controller]);

  return (
    <WindowContext.Provider value={controller}>
      <div className="main-window">
        <NavigationBar />
        <main className="container-fluid py-3 d-flex flex-column gap-3">
          <RefusedOrigins />
          <ConnectionCard />
          <OutputPanelCard />
          <LineReflector />
          <div className="row g-0">
            <div className="col-12 col-lg-8">
              <RiderCard />
            </div>
          </div>
          <DebugJournal />
        </main>
        <PassagesLogDialog />
        <LineConfigDialog />
      </div>
    </WindowContext.Provider>
  );
}
