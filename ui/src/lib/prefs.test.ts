import { describe, expect, it } from 'vitest';
import {
  prefKeys,
  readDtrOnConnect,
  readPanelShown,
  readRecord,
  readStored,
  readText,
  removeStored,
  writeFlag,
  writeRecord,
  writeText,
} from './prefs';

/** Web storage as a browser with site data blocked, or a full one, gives it. */
const refusing = (() => {
  const refuse = () => {
    throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
  };
  return { length: 0, clear: refuse, getItem: refuse, key: refuse, removeItem: refuse, setItem: refuse } as Storage;
})();

describe('preferences when web storage throws', () => {
  it.each([
    ['DTR on connect is off', () => readDtrOnConnect(refusing), false],
    ['a panel is shown', () => readPanelShown(refusing, prefKeys.showExternalPanel), true],
    ['a typed port is empty', () => readText(refusing, prefKeys.otherPort), ''],
    ['a stored text is absent', () => readStored(refusing, 'lineMapping'), null],
    [
      'a record is its defaults',
      () => readRecord(refusing, prefKeys.protocolSettings, { baud: 9600 }, { baud: (v) => typeof v === 'number' }),
      { baud: 9600 },
    ],
  ])('%s', (_name, read, expected) => {
    expect(read()).toEqual(expected);
  });

  it('a write or removal is dropped without a word to the caller', () => {
    expect(() => {
      writeFlag(refusing, prefKeys.dtrOnConnect, true);
      writeText(refusing, prefKeys.otherPort, '/dev/ttyUSB0');
      writeRecord(refusing, prefKeys.protocolSettings, { baud: 9600 });
      removeStored(refusing, 'lineMapping');
    }).not.toThrow();
  });
});
