// Gives the window's parts their controller and a slice-reading hook.
import { createContext, useContext } from 'react';
import { useStore } from '../../hooks/useStore';
import type { WindowController, WindowState } from './windowController';

export const WindowContext = createContext<WindowController | null>(null);

export function useController(): WindowController {
  const c = useContext(WindowContext);
  if (!c) throw new Error('useController outside the main window');
  return c;
}

/** Reads one slice of the window state; the caller re-renders only when it changes. */
export function useWindow<S>(select: (s: WindowState) => S): S {
  return useStore(useController().store, select);
}
