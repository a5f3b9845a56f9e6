import { describe, expect, it } from 'vitest';
import { pageUrls, parsePageServer } from './pageAddresses';

describe('page addresses', () => {
  it('one address per network address with the port and page; none when only loopback answers', () => {
    const server = parsePageServer({ port: 8080, lanReachable: true, addresses: ['192.168.1.20', '10.0.0.7', 3] });
    expect(server).toEqual({ port: 8080, lanReachable: true, addresses: ['192.168.1.20', '10.0.0.7'] });
    expect(pageUrls(server!, '/timekeeping.html')).toEqual([
      'http://192.168.1.20:8080/timekeeping.html',
      'http://10.0.0.7:8080/timekeeping.html',
    ]);
    expect(pageUrls({ port: 41234, lanReachable: false, addresses: ['192.168.1.20'] }, '/#/scoreboard')).toEqual([]);
  });

  it.each([null, 8080, {}, { port: '8080' }, { port: 0 }, { port: 1.5 }])('refuses %j', (v) => {
    expect(parsePageServer(v)).toBeNull();
  });
});
