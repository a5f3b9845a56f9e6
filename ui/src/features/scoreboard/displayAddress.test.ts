import { afterEach, describe, expect, it } from 'vitest';
import { busUrlOverride, displayRouteBusUrl } from '../../lib/host';

const at = (search: string, hash: string, hostname = '127.0.0.1') => ({ search, hash, hostname });

describe('bus address of the display pages', () => {
  afterEach(() => {
    delete (window as { webkit?: unknown }).webkit;
  });

  it('a ws parameter overrides the address, before the hash or inside it', () => {
    expect(busUrlOverride(at('?ws=ws%3A%2F%2F10.0.0.5%3A9000%2F', '#/scoreboard'))).toBe('ws://10.0.0.5:9000/');
    expect(busUrlOverride(at('', '#/scoreboard?ws=ws://h:1'))).toBe('ws://h:1');
    expect(busUrlOverride(at('?other=1', '#/timekeeping'))).toBeUndefined();
    // The pages show the running time at the screen pace and ask the bus for no more.
    expect(displayRouteBusUrl(at('', '#/scoreboard?ws=ws://h:1'))).toBe('ws://h:1/?runningTime=100ms');
    // An address that names a pace keeps it.
    expect(displayRouteBusUrl(at('?ws=ws%3A%2F%2Fh%3A1%2F%3FrunningTime%3D1s', ''))).toBe('ws://h:1/?runningTime=1s');
  });

  it('without it: port 21000 on the page host, or the local bus inside the desktop web view', () => {
    expect(displayRouteBusUrl(at('', '#/scoreboard', 'scoreboard.local'))).toBe(
      'ws://scoreboard.local:21000/?runningTime=100ms',
    );
    expect(displayRouteBusUrl(at('', '#/timekeeping', ''))).toBe('ws://localhost:21000/?runningTime=100ms');
    // timekeeping.html takes the same address: opened from a judges' PC, the bus of the computer that served it.
    expect(displayRouteBusUrl(at('', '', '192.168.1.20'))).toBe('ws://192.168.1.20:21000/?runningTime=100ms');
    expect(displayRouteBusUrl(at('', '', 'localhost'))).toBe('ws://localhost:21000/?runningTime=100ms');
    (window as { webkit?: unknown }).webkit = { messageHandlers: { parvolo: { postMessage: async () => null } } };
    expect(displayRouteBusUrl(at('', '#/scoreboard', 'anything'))).toBe('ws://127.0.0.1:21000/?runningTime=100ms');
  });
});
