// The output panel: LED panels on a second serial port, or the display pages in the browser.
import { useEffect } from 'react';
import { useStore } from '../../hooks/useStore';
import { OpenFailure, OutputAction, PanelWriteError } from './OutputAction';
import { OutputHelp } from './OutputHelp';
import { BaudField, BrightnessField, ModeField, OutputTypeField, PanelPortFields } from './OutputPanelFields';
import { PageAddresses } from './PageAddresses';
import { isPanelType, type OutputPanelController, type OutputPanelState } from './outputPanelController';

export interface OutputPanelProps {
  model: OutputPanelController;
}

const whole = (s: OutputPanelState) => s;

export function OutputPanel({ model: c }: OutputPanelProps) {
  const s = useStore(c.store, whole);

  // The list is read each time the panel is shown.
  useEffect(() => void c.refreshPorts(), [c]);

  const panel = isPanelType(s.type);
  return (
    <div className="output-panel" data-testid="output-panel">
      <div className="d-flex flex-wrap align-items-end gap-2">
        <OutputTypeField model={c} state={s} />
        {panel && <PanelPortFields model={c} state={s} />}
        {panel && <BaudField model={c} state={s} />}
        {s.type !== 'LED Scoreboard' && <ModeField model={c} state={s} />}
        {s.type === 'TAG Modulo' && <BrightnessField model={c} state={s} />}
        <OutputAction model={c} state={s} />
      </div>
      <PanelWriteError state={s} />
      {!panel && <OpenFailure state={s} />}
      {!panel && <PageAddresses model={c} />}
      <OutputHelp type={s.type} />
    </div>
  );
}
