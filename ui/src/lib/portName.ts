// Reduces a port label of list_serial_ports to the short port name the window shows and connects to.

const comPattern = /(?:^|[\s(\\/.])(COM\d+)/i;
const unixPattern = /(?:^|\/)(tty[A-Za-z0-9_]+|cu\.[A-Za-z0-9_.-]+)/;

export function extractPortName(label: string): string {
  const com = comPattern.exec(label);
  if (com) return com[1].toUpperCase();
  const unix = unixPattern.exec(label);
  if (unix) return unix[1];
  return label.split(/[ \t]/)[0];
}

const simulatorPattern = /^·\s*tbox-sim simulator \(pid (\d+)\)$/;

/** What the port select shows of a label besides its short name. */
export interface PortDetail {
  /** The rest of the label after the port path: busy mark, product, stable name. */
  detail: string;
  /** Set when the port is a running tbox-sim's. */
  simulatorPid?: string;
}

export function portDetail(label: string): PortDetail {
  const rest = label.trim().replace(/^\S+\s*/, '');
  const busy = rest.startsWith('[BUSY]');
  const tail = busy ? rest.slice('[BUSY]'.length).trim() : rest;
  const sim = simulatorPattern.exec(tail);
  if (sim) return { detail: busy ? '[BUSY]' : '', simulatorPid: sim[1] };
  return { detail: rest };
}
