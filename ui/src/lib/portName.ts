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
