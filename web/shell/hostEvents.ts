import { type HostEvent, listenHostEvent as listenThroughHost } from "../foundation/hostObject";

/** Subscribes to a host event; the returned function ends the subscription, even before it was granted. */
export function listenHostEvent(event: string, handler: (event: HostEvent) => void): () => void {
  let active = true;
  let unlisten: (() => void) | undefined;
  listenThroughHost(event, handler).then(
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
