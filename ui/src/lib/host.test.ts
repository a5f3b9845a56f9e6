import { afterEach, describe, expect, it } from 'vitest';
import { desktopBusUrl, mainBusUrl, pacedBusUrl } from './host';

const answering = (body: unknown, ok = true) =>
  (async () => ({ ok, json: async () => body })) as unknown as typeof fetch;

describe('the bus address the pages ask for', () => {
  afterEach(() => {
    delete (window as { webkit?: unknown }).webkit;
  });

  it.each([
    ['ws://localhost:21000/', 'ws://localhost:21000/?runningTime=100ms'],
    ['ws://h:1', 'ws://h:1/?runningTime=100ms'],
    ['ws://h:1/?other=x', 'ws://h:1/?other=x&runningTime=100ms'],
    ['ws://h:1/?runningTime=1s', 'ws://h:1/?runningTime=1s'],
    ['not an address', 'not an address'],
  ])('%s asks for runningTime at the screen pace: %s', (url, paced) => {
    expect(pacedBusUrl(url)).toBe(paced);
  });

  it('the main window: the port the bridge names, else 21000; the desktop shell its own bus', async () => {
    // jsdom serves the page from localhost.
    expect(await mainBusUrl(answering({ wsPort: 41000 }))).toBe('ws://localhost:41000/?runningTime=100ms');
    expect(await mainBusUrl(answering({}, false))).toBe('ws://localhost:21000/?runningTime=100ms');
    expect(
      await mainBusUrl((async () => {
        throw new Error('not served by the bridge');
      }) as unknown as typeof fetch),
    ).toBe('ws://localhost:21000/?runningTime=100ms');
    (window as { webkit?: unknown }).webkit = { messageHandlers: { parvolo: { postMessage: async () => null } } };
    expect(await mainBusUrl(answering({ wsPort: 41000 }))).toBe(desktopBusUrl);
    expect(desktopBusUrl).toBe('ws://localhost:21000/?runningTime=100ms');
  });
});
