// Reads the port labels of list_serial_ports: the path to open, the short name the window shows and
// connects to, and what the back end says of the port. The only reader of those labels.

const comPattern = /(?:^|[\s(\\/.])(COM\d+)/i;
const unixPattern = /(?:^|\/)(tty[A-Za-z0-9_]+|cu\.[A-Za-z0-9_.-]+)/;

/** The short port name of a label or a path. */
export function extractPortName(label: string): string {
  const com = comPattern.exec(label);
  if (com) return com[1].toUpperCase();
  const unix = unixPattern.exec(label);
  if (unix) return unix[1];
  return label.split(/[ \t]/)[0];
}

/** A label as the back end writes it: `path [BUSY] · product (link)`, each part after the path optional. */
export interface PortLabel {
  path: string;
  name: string;
  busy: boolean;
  /** The USB product, for a USB adapter. */
  product: string | null;
  /** The stable name: by-id, else by-path. */
  link: string | null;
  /** Set when the port is a running tbox-sim's. */
  simulatorPid: number | null;
}

const busyMark = /^\[BUSY\]\s*/i;
const simulatorPattern = /^·\s*tbox-sim simulator \(pid (\d+)\)$/;
const detailPattern = /^(?:·\s*(.*?))?\s*(?:\((.*)\))?$/;

/** The label after its path: busy mark, product, stable name. */
const afterPath = (label: string) => label.trim().replace(/^\S+\s*/, '');

export function parsePortLabel(label: string): PortLabel {
  const path = label.trim().split(/\s+/)[0];
  const rest = afterPath(label);
  const busy = busyMark.test(rest);
  const tail = rest.replace(busyMark, '');
  const sim = simulatorPattern.exec(tail);
  const detail = sim ? null : detailPattern.exec(tail);
  return {
    path,
    name: extractPortName(label),
    busy,
    product: detail?.[1] || null,
    link: detail?.[2] || null,
    simulatorPid: sim ? Number(sim[1]) : null,
  };
}

/** What the port select shows of a label besides its short name. */
export interface PortDetail {
  /** The rest of the label after the port path: busy mark, product, stable name. */
  detail: string;
  /** Set when the port is a running tbox-sim's. */
  simulatorPid?: string;
}

export function portDetail(label: string): PortDetail {
  const { busy, simulatorPid } = parsePortLabel(label);
  if (simulatorPid !== null) return { detail: busy ? '[BUSY]' : '', simulatorPid: String(simulatorPid) };
  return { detail: afterPath(label) };
}
