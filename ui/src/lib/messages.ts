// Checks the bus messages the main window acts on; anything else is rejected.

export interface RunningTime {
  time: string;
  ticks: number;
}

export interface PulseMessage {
  timeTicks: number;
  node: string;
  resends?: string;
  batteryLevel?: string;
  RSSI?: string;
}

export interface SerialMessage {
  len: number;
  ascii: string;
  hex: string;
}

export interface CmdMessage {
  cmd: 'trigger';
  node: unknown;
}

export type OutputPayload = Record<string, unknown>;

export type WindowMessage =
  | { type: 'runningTime'; payload: RunningTime }
  | { type: 'pulse'; payload: PulseMessage }
  | { type: 'serial'; payload: SerialMessage }
  | { type: 'cmd'; payload: CmdMessage }
  | { type: 'output'; payload: OutputPayload };

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const isNumber = (v: unknown): v is number => typeof v === 'number';
const isText = (v: unknown): v is string => typeof v === 'string';
const asText = (v: unknown): string | undefined => (v === undefined ? undefined : String(v));

/** The accepted message, or undefined when it must be rejected. */
export function validateWindowMessage(value: unknown): WindowMessage | undefined {
  if (!isObject(value) || !isText(value.type) || !isObject(value.payload)) return undefined;
  const p = value.payload;
  switch (value.type) {
    case 'runningTime':
      if (!isText(p.time) || !isNumber(p.ticks)) return undefined;
      return { type: 'runningTime', payload: { time: p.time, ticks: p.ticks } };
    case 'pulse':
      if (!isNumber(p.timeTicks) || !isText(p.node)) return undefined;
      return {
        type: 'pulse',
        payload: {
          timeTicks: p.timeTicks,
          node: p.node,
          resends: asText(p.resends),
          batteryLevel: asText(p.batteryLevel),
          RSSI: asText(p.RSSI),
        },
      };
    case 'serial':
      if (!isNumber(p.len) || !isText(p.ascii) || !isText(p.hex)) return undefined;
      return { type: 'serial', payload: { len: p.len, ascii: p.ascii, hex: p.hex } };
    case 'cmd':
      if (p.cmd !== 'trigger') return undefined;
      return { type: 'cmd', payload: { cmd: 'trigger', node: p.node } };
    case 'output':
      return { type: 'output', payload: p };
    default:
      return undefined;
  }
}
