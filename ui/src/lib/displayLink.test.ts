import { afterEach, describe, expect, it, vi } from 'vitest';
import { WebSocketServer, WebSocket as NodeWebSocket } from 'ws';
import { BusConnection, type LinkEvent } from './bus';
import { displayReconnect, openDisplayLink } from './displayLink';

async function waitFor(fn: () => boolean, what: string, timeout = 8000): Promise<void> {
  const deadline = Date.now() + timeout;
  while (!fn()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

function listen(port = 0): Promise<WebSocketServer> {
  return new Promise((resolve) => {
    const server: WebSocketServer = new WebSocketServer({ host: '127.0.0.1', port }, () => resolve(server));
  });
}

describe('display link reconnect', () => {
  afterEach(() => vi.useRealTimers());

  it('retries after 0.5 s, doubling up to 5 s, and starts again from 0.5 s once open', () => {
    vi.useFakeTimers();
    const attempts: number[] = [];
    let succeed = false;
    const sockets: { onopen?: () => void; onclose?: () => void }[] = [];
    const makeSocket = () => {
      attempts.push(Date.now());
      const s: Record<string, unknown> = { close: () => undefined, readyState: 3 };
      sockets.push(s as never);
      // Each attempt fails at once, or opens when told to.
      queueMicrotask(() => (succeed ? (s.onopen as () => void)() : (s.onclose as () => void)()));
      return s as unknown as WebSocket;
    };
    const events: LinkEvent[] = [];
    const bus = new BusConnection(makeSocket, displayReconnect);
    bus.subscribe({ link: (e) => events.push(e) });
    const start = Date.now();
    bus.connect('ws://test');
    return (async () => {
      for (let i = 0; i < 7; i++) await vi.advanceTimersByTimeAsync(5000);
      const delays = attempts.map((t, i) => (i === 0 ? t - start : t - attempts[i - 1]));
      expect(delays.slice(0, 7)).toEqual([0, 500, 1000, 2000, 4000, 5000, 5000]);
      // Failed attempts do not repeat the close: the page already shows the link down.
      expect(events).toEqual([]);

      succeed = true;
      await vi.advanceTimersByTimeAsync(5000);
      expect(events).toEqual(['open']);
      succeed = false;
      const n = attempts.length;
      sockets[sockets.length - 1].onclose?.();
      expect(events).toEqual(['open', 'close']);
      await vi.advanceTimersByTimeAsync(499);
      expect(attempts.length).toBe(n);
      await vi.advanceTimersByTimeAsync(1);
      expect(attempts.length).toBe(n + 1);

      bus.close();
      await vi.advanceTimersByTimeAsync(60_000);
      expect(attempts.length).toBe(n + 1);
    })();
  });

  it('comes back over a real socket after the server goes away and returns on the same port', async () => {
    let server = await listen();
    const port = (server.address() as { port: number }).port;
    const events: LinkEvent[] = [];
    const received: unknown[] = [];
    const close = openDisplayLink(
      `ws://127.0.0.1:${port}`,
      {
        link: (e) => events.push(e),
        message: (_raw, v) => received.push(v),
      },
      (u) => new NodeWebSocket(u) as unknown as WebSocket,
    );
    try {
      await waitFor(() => events.includes('open'), 'first open');
      for (const c of server.clients) c.terminate();
      await new Promise<void>((r) => server.close(() => r()));
      await waitFor(() => events.at(-1) === 'close', 'close');
      await new Promise((r) => setTimeout(r, 700));
      server = await listen(port);
      server.on('connection', (c) => c.send(JSON.stringify({ type: 'output', payload: { rider: 'Back' } })));
      await waitFor(() => received.length === 1, 'message after reconnect');
      expect(events.filter((e) => e === 'open')).toHaveLength(2);
      expect(received).toEqual([{ type: 'output', payload: { rider: 'Back' } }]);
    } finally {
      close();
      for (const c of server.clients) c.terminate();
      await new Promise<void>((r) => server.close(() => r()));
    }
  });
});
