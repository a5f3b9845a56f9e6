// A small observable state holder: components read slices of it, so a change
// re-renders only the components whose slice changed.

export type Listener = () => void;

/** What a reader of a store needs: a component may take any store whose state has the fields it shows. */
export interface ReadableStore<T> {
  get(): T;
  subscribe(listener: Listener): () => void;
}

export class Store<T extends object> implements ReadableStore<T> {
  private state: T;
  private readonly listeners = new Set<Listener>();

  constructor(initial: T) {
    this.state = initial;
  }

  get = (): T => this.state;

  set(patch: Partial<T> | ((s: T) => Partial<T>)): void {
    const delta = typeof patch === 'function' ? patch(this.state) : patch;
    this.state = { ...this.state, ...delta };
    for (const l of this.listeners) l();
  }

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
}
