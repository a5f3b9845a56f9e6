import { describe, expect, it } from 'vitest';
import { consoleAnswers } from '../test/contracts';
import { busSign, parseBusClients, type BusClient } from './busSign';

const client = (id: number, kind: string, patch: Partial<BusClient> = {}): BusClient => ({
  id,
  kind,
  origin: kind === 'native' ? null : 'http://127.0.0.1:8080',
  remote: `127.0.0.1:${50000 + id}`,
  sinceMs: 1_766_059_200_000 + id * 1000,
  sent: 0,
  received: 0,
  lag: 0,
  lost: 0,
  sentOutput: false,
  ...patch,
});

describe('the competition software sign', () => {
  it.each([
    ['the list is unknown', null, 'unknown', false, null],
    ['nobody on the bus', [], 'none', false, null],
    ['only our window and a page', [client(1, 'window'), client(2, 'page')], 'none', false, null],
    [
      'a page that sent an output is still not the software',
      [client(2, 'site', { sentOutput: true })],
      'none',
      false,
      null,
    ],
    ['a native client, no results yet', [client(1, 'window'), client(4, 'native')], 'ok', false, 4],
    ['a native client that sent results', [client(4, 'native', { sentOutput: true })], 'ok', true, 4],
    [
      'the one that sent results is named, not the older one',
      [client(3, 'native'), client(7, 'native', { sentOutput: true })],
      'ok',
      true,
      7,
    ],
    ['two silent natives: the longest connected', [client(9, 'native'), client(5, 'native')], 'ok', false, 5],
    ['a kind this window does not know', [client(1, 'robot')], 'none', false, null],
  ] as const)('%s', (_name, clients, state, certain, id) => {
    const sign = busSign(clients === null ? null : [...clients]);
    expect([sign.state, sign.certain, sign.client?.id ?? null]).toEqual([state, certain, id]);
  });

  it('reads the shared sample answer, and takes anything but a list for unknown', () => {
    const clients = parseBusClients(consoleAnswers.bus_clients);
    expect(clients?.map((c) => [c.kind, c.remote, c.sentOutput])).toEqual([
      ['native', '192.168.1.20:53122', true],
      ['window', '127.0.0.1:53130', false],
      ['page', '192.168.1.31:40110', false],
      ['site', '192.168.1.40:51000', false],
    ]);
    expect(busSign(clients)).toMatchObject({ state: 'ok', certain: true, natives: 1 });
    for (const bad of [null, undefined, 'native', { clients: [] }]) expect(parseBusClients(bad)).toBeNull();
    // A malformed member is left out rather than failing the whole list.
    expect(parseBusClients([{ kind: 'native' }, client(1, 'native')])).toHaveLength(1);
  });
});
