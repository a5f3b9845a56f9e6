import { afterEach, describe, expect, it, vi } from 'vitest';
import { BusConnection, type LinkEvent } from './bus';

describe('bus link', () => {
  afterEach(() => vi.useRealTimers());

  // The browser throws from the constructor itself for an address it will not try (a bad URL, a port it
  // blocks, a page that may not open more sockets): that is a failed attempt like any other.
  it('tries again after a WebSocket constructor that throws, until a socket opens', async () => {
    vi.useFakeTimers();
    vi.spyOn(console, 'debug').mockImplementation(() => {});
    let attempts = 0;
    let opened: { onopen?: () => void } | undefined;
    const makeSocket = () => {
      attempts++;
      if (attempts <= 3) throw new DOMException('The operation is insecure.', 'SecurityError');
      opened = { close: () => undefined, readyState: 0 } as never;
      return opened as unknown as WebSocket;
    };
    const events: LinkEvent[] = [];
    const bus = new BusConnection(makeSocket, { firstDelayMs: 100, maxDelayMs: 1000 });
    bus.subscribe({ link: (e) => events.push(e) });
    expect(() => bus.connect('ws://test')).not.toThrow();
    expect(attempts).toBe(1);
    await vi.advanceTimersByTimeAsync(100 + 200 + 400);
    expect(attempts).toBe(4);
    opened!.onopen!();
    expect(events).toEqual(['open']);
    expect(bus.isOpen).toBe(true);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(attempts).toBe(4);
    bus.close();
  });

  it('without a reconnect policy a throwing constructor leaves the link closed, quietly', () => {
    vi.spyOn(console, 'debug').mockImplementation(() => {});
    const bus = new BusConnection(() => {
      throw new SyntaxError('bad URL');
    });
    expect(() => bus.connect('nonsense')).not.toThrow();
    expect(bus.isOpen).toBe(false);
  });
});
