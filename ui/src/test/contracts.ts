// The fixtures the back end's tests and the window's tests share: what crosses between them, once.
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { PortLabel } from '../lib/portName';

const contracts = resolve(dirname(fileURLToPath(import.meta.url)), '../../../tests/support/contracts');

const read = (name: string): unknown => JSON.parse(readFileSync(resolve(contracts, name), 'utf8'));

/** A label of list_serial_ports and the fields it stands for. */
export type PortLabelRow = PortLabel & { label: string };

/** An FDS frame sent to the device: flag 0 a set-up frame, flag 2 a read-back; bytes as spaced hex. */
export interface FdsFrameRow {
  what: string;
  seq: number;
  flag: 0 | 2;
  payload: string;
  bytes: string;
}

export const portLabels = (read('port_labels.json') as { ports: PortLabelRow[] }).ports;
export const fdsFrames = (read('fds_frames.json') as { frames: FdsFrameRow[] }).frames;
/** Sample answers of the commands the main window reads, by command name. */
export const consoleAnswers = read('console.json') as Record<string, unknown>;

/** "10 02 0A" → [0x10, 0x02, 0x0a]. */
export const hexBytes = (hex: string): number[] => hex.split(' ').map((b) => parseInt(b, 16));
