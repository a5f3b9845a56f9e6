// Cost of one panel build: while the connector runs, runningTime messages cause about a hundred a second.
// Run with: npx vitest bench --run src/lib/panelFrames.bench.ts
import { bench, describe } from 'vitest';
import { MledBuilder, ModuloBuilder, type PanelData } from './panelFrames';

const data = (i: number): PanelData => ({
  mode: 'timekeeping',
  highResolution: true,
  running: true,
  countDown: false,
  time: (i / 10).toFixed(1),
  startNo: 112,
  rider: 'Marie-Louise Vandenberghe',
  horse: 'Quintero du Bois',
  rank: 3,
  faults: 4,
  totalFaults: 8,
});

describe('one build with a running clock', () => {
  const mled = new MledBuilder();
  const modulo = new ModuloBuilder();
  let i = 0;
  bench('MLED', () => {
    mled.buildFrames(data(i++));
  });
  bench('Modulo', () => {
    modulo.buildFrames(data(i++));
  });
});
