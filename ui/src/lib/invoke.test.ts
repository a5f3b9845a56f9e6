import { afterEach, describe, expect, it } from 'vitest';
import { invoke } from './invoke';

type Handler = (message: string) => Promise<unknown>;

function desktop(handler: Handler) {
  (window as unknown as { webkit?: unknown }).webkit = { messageHandlers: { parvolo: { postMessage: handler } } };
}

describe('invoke in the desktop web view', () => {
  afterEach(() => delete (window as unknown as { webkit?: unknown }).webkit);

  it('posts the command name and arguments as one JSON text', async () => {
    const seen: string[] = [];
    desktop(async (m) => {
      seen.push(m);
      return '{"ok":true,"value":null}';
    });
    await invoke('serial_write_bytes', { data: [16, 2] });
    expect(JSON.parse(seen[0])).toEqual({ cmd: 'serial_write_bytes', args: { data: [16, 2] } });
  });

  it.each<[string, unknown, 'resolves' | 'rejects', unknown]>([
    ['a value', '{"ok":true,"value":["/dev/ttyUSB0"]}', 'resolves', ['/dev/ttyUSB0']],
    ['nothing', '{"ok":true}', 'resolves', null],
    ['an error text', '{"ok":false,"error":"serial port not open"}', 'rejects', 'serial port not open'],
    ['an already parsed answer', { ok: false, error: 'Command x not found' }, 'rejects', 'Command x not found'],
    ['a reply that is not JSON', 'oops', 'rejects', 'invalid reply: oops'],
  ])('answers %s', async (_name, reply, outcome, expected) => {
    desktop(async () => reply);
    const p = invoke('any');
    if (outcome === 'resolves') await expect(p).resolves.toEqual(expected);
    else await expect(p).rejects.toBe(expected);
  });

  it('a failing handler rejects with its message as text', async () => {
    desktop(async () => Promise.reject(new Error('web view gone')));
    await expect(invoke('any')).rejects.toBe('web view gone');
  });
});
