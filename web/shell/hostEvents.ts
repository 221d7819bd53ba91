interface HostEvent {
  event: string;
  payload: unknown;
}

interface HostObject {
  invoke(name: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (event: HostEvent) => void): Promise<() => void>;
}

declare global {
  interface Window {
    __KESTRAVALE__?: HostObject;
  }
}

/** Subscribes to a host event; the returned function ends the subscription, even before it was granted. */
export function listenHostEvent(event: string, handler: (event: HostEvent) => void): () => void {
  const host = typeof window === "undefined" ? undefined : window.__KESTRAVALE__;
  if (!host) return () => undefined;
  let active = true;
  let unlisten: (() => void) | undefined;
  host.listen(event, handler).then(
    (stop) => {
      if (active) unlisten = stop;
      else stop();
    },
    () => undefined,
  );
  return () => {
    active = false;
    unlisten?.();
  };
}
