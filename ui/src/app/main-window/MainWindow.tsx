// The main window: bar, the competition software's sign, connection, outputs, last impulse, lamps, rider
// and (in debug) the journal.
import { useEffect, useState } from 'react';
import { RefusedOrigins } from '../../features/bus-guard/RefusedOrigins';
import { AlertStack } from '../../features/alerts/AlertStack';
import { BusClientsDialog } from '../../features/bus-clients/BusClientsDialog';
import { BusSign } from '../../features/bus-clients/BusSign';
import { ConnectionCard } from '../../features/connection/ConnectionCard';
import { DeviceHealthLine } from '../../features/connection/DeviceHealthLine';
import { JournalCard } from '../../features/journal/JournalCard';
import type { JournalModel } from '../../features/journal/journalModel';
import { LastImpulseCard } from '../../features/last-impulse/LastImpulseCard';
import { LineConfigDialog } from '../../features/line-config/LineConfigDialog';
import { NavigationBar } from '../../features/navigation/NavigationBar';
import { OutageAlarm } from '../../features/outages/OutageAlarm';
import { OutagesDialog } from '../../features/outages/OutagesDialog';
import { PassagesLogDialog } from '../../features/passages-log/PassagesLogDialog';
import { LineReflector } from '../../features/reflector/LineReflector';
import { RiderCard } from '../../features/rider-card/RiderCard';
import { useStore } from '../../hooks/useStore';
import { installZoomGuard } from '../../lib/zoomGuard';
import { OutputPanelCard } from './OutputPanelCard';
import { WindowModel } from './windowModel';

function DebugJournal({ journal }: { journal: JournalModel }) {
  const debug = useStore(journal.store, (s) => s.debug);
  return debug ? <JournalCard model={journal} /> : null;
}

/** The bar of a window: its badges read the window's, the connection's and the journal's state. */
export function WindowNavigationBar({ model: w }: { model: WindowModel }) {
  return (
    <NavigationBar
      link={w.store}
      clock={w.clock}
      serial={w.connection.store}
      journal={w.journal.store}
      onConfiguration={() => w.lineConfig.setConfigOpen(true)}
      onPassagesLog={() => void w.passages.openLog()}
      onOutages={() => w.outages.openHistory()}
      onToggleDebug={() => w.journal.toggleDebug()}
    />
  );
}

export function MainWindow() {
  const [w] = useState(() => new WindowModel());

  useEffect(() => {
    w.start();
    return installZoomGuard();
  }, [w]);

  return (
    <div className="main-window">
      <WindowNavigationBar model={w} />
      <main className="container-fluid py-3 d-flex flex-column gap-3">
        <OutageAlarm model={w.outages} />
        <BusSign model={w.busClients} />
        <AlertStack model={w.alerts} />
        <DeviceHealthLine store={w.connection.store} />
        <RefusedOrigins model={w.refusedOrigins} />
        <ConnectionCard model={w.connection} />
        <OutputPanelCard model={w} />
        <LastImpulseCard model={w.lastImpulse} sounds={w.sounds} />
        <LineReflector model={w.reflector} mapping={w.lineConfig.store} test={w.testImpulse} />
        <div className="row g-0">
          <div className="col-12 col-lg-8">
            <RiderCard model={w.rider} />
          </div>
        </div>
        <DebugJournal journal={w.journal} />
      </main>
      <PassagesLogDialog model={w.passages} />
      <LineConfigDialog model={w.lineConfig} />
      <OutagesDialog model={w.outages} />
      <BusClientsDialog model={w.busClients} />
    </div>
  );
}
