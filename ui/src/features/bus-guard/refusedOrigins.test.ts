import { describe, expect, it, vi } from 'vitest';
import { allowOrigin, fetchRefusedOrigins } from './refusedOrigins';

describe('fetchRefusedOrigins', () => {
  const good = { origin: 'https://evil.example', count: 3, lastTicks: 12 };
  it.each([
    ['a list of refusals', [good], [good]],
    ['an entry of another shape is left out', [good, { origin: 1 }, null], [good]],
    ['an answer that is no list', { origin: 'x' }, []],
    ['nothing', null, []],
  ])('%s', async (_name, answer, expected) => {
    const call = vi.fn().mockResolvedValue(answer);
    await expect(fetchRefusedOrigins(call)).resolves.toEqual(expected);
    expect(call).toHaveBeenCalledWith('bus_refused_origins');
  });
});

describe('allowOrigin', () => {
  it('sends the origin and passes the error text on', async () => {
    const call = vi.fn().mockResolvedValueOnce(null).mockRejectedValueOnce('not an origin: x');
    await expect(allowOrigin('https://a.example', call)).resolves.toBeUndefined();
    expect(call).toHaveBeenCalledWith('bus_allow_origin', { origin: 'https://a.example' });
    await expect(allowOrigin('x', call)).rejects.toBe('not an origin: x');
  });
});
