import { fireEvent, render, screen } from '@testing-library/react';
import { beforeAll, describe, expect, it } from 'vitest';
import { setupI18n } from '../i18n/setup';
import { ConfirmButton } from './ConfirmButton';

describe('ConfirmButton', () => {
  beforeAll(() => setupI18n('en'));

  it('asks first: Cancel does nothing, Yes acts once', () => {
    let done = 0;
    render(<ConfirmButton label="Clear" question="Clear the log?" onConfirm={() => done++} />);
    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    expect(done).toBe(0);
    expect(screen.getByRole('group', { name: 'Clear the log?' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(done).toBe(0);
    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    fireEvent.click(screen.getByRole('button', { name: 'Yes' }));
    expect(done).toBe(1);
    expect(screen.getByRole('button', { name: 'Clear' })).toBeTruthy();
  });

  it('acts at once when nothing is at stake', () => {
    let done = 0;
    render(<ConfirmButton label="Test" question="Sure?" ask={false} onConfirm={() => done++} />);
    fireEvent.click(screen.getByRole('button', { name: 'Test' }));
    expect(done).toBe(1);
  });
});
