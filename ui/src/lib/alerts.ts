// What the operator started and what failed, told where they look: a text key of ours with its values
// (the error's own text among them), raised by a feature and shown by the window.

export interface AlertNote {
  /** A key of the text table, under `alerts`. */
  key: string;
  values?: Record<string, string | number>;
  /** Failures are danger; a way round that worked (an address copied instead of opened) is info. */
  variant?: 'danger' | 'warning' | 'info';
}

export type RaiseAlert = (note: AlertNote) => void;

/** Takes back the shown alerts of one key: what they told is no longer true. */
export type ResolveAlert = (key: string) => void;

/** For models used where nobody shows alerts (tests that do not look at them). */
export const ignoreAlert: RaiseAlert = () => {};
export const ignoreResolve: ResolveAlert = () => {};
