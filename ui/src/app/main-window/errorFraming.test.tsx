import { act, render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { AlertStack } from '../../features/alerts/AlertStack';
import { DeviceHealthLine } from '../../features/connection/DeviceHealthLine';
import { setupI18n } from '../../i18n/setup';
import { backEnd } from '../../test/backEnd';
import { WindowModel } from './windowModel';

const openError = 'Serial open error on /dev/ttyUSB0: End of file';

describe('a failure in the operator’s language, with the system’s own words', () => {
  it.each([
    ['fr', 'Impossible d’ouvrir ttyUSB0 : "End of file"'],
    ['en', 'Cannot open ttyUSB0: "End of file"'],
    ['nl', 'Kan ttyUSB0 niet openen: "End of file"'],
  ])('%s: in the status line and in an alert, the words quoted and set apart', async (lang, sentence) => {
    setupI18n(lang);
    const w = new WindowModel({
      call: backEnd({
        device_health: () => ({ state: 'stopped', path: '/dev/ttyUSB0', lastError: openError, frames: 0, pulses: 0 }),
      }).call,
    });
    const view = render(
      <>
        <AlertStack model={w.alerts} />
        <DeviceHealthLine store={w.connection.store} />
      </>,
    );
    await act(() => w.connection.pollHealth());
    act(() => w.alerts.raise({ key: 'connectFailed', values: { port: 'ttyUSB0', error: 'End of file' } }));
    const line = view.getByTestId('device-health');
    const alert = view.getByRole('alert');
    for (const shown of [line, alert]) {
      expect(shown.textContent).toBe(sentence);
      expect(shown.querySelector('code')?.textContent).toBe('"End of file"');
    }
  });
});
