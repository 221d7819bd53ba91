import type { HostEvent } from "../foundation/hostObject";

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
