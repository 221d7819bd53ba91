export type Patch<S> = Partial<S> | ((state: S) => Partial<S>);

/**
 * One mutable cell with subscribers. The root holds one over the whole state; a feature types it by the part it
 * reads and writes, so it needs nothing of the root's own shape.
 */
export interface Store<S> {
  get(): S;
  update(patch: Patch<S>): void;
  subscribe(listener: () => void): () => void;
}

export function createStore<S>(initial: S): Store<S> {
  let state = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => state,
    update(patch) {
      const changes = typeof patch === "function" ? patch(state) : patch;
      state = { ...state, ...changes };
      for (const listener of listeners) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
