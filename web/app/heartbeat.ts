import { type Generations, generations, type Ticket } from "../foundation/generations";

export const heartbeatIntervalMs = 15_000;

export interface IntervalTimers {
  setInterval(callback: () => void, ms: number): ReturnType<typeof setInterval>;
  clearInterval(timer: ReturnType<typeof setInterval>): void;
}

export interface HeartbeatLoop {
  nodeId: string;
  send(ticket: Ticket, nodeId: string): Promise<unknown>;
  succeeded(nodeId: string, now: Date): Promise<void>;
  failed(nodeId: string, error: unknown): Promise<void>;
  now?: () => Date;
}

/**
 * Beats at once and then every 15 s without waiting for a slow beat. The returned function stops the loop; an answer
 * that arrives afterwards, or after a lock or a session end overtook its beat, is dropped, so a removed or replaced
 * node is never written back.
 */
export function startHeartbeat(
  loop: HeartbeatLoop,
  timers: IntervalTimers = globalThis,
  sequence: Generations = generations,
): () => void {
  let running = true;
  const ignore = () => undefined;
  const beat = () => {
    const ticket = sequence.ticket();
    const heard = () => running && ticket.current;
    loop.send(ticket, loop.nodeId).then(
      () => (heard() ? loop.succeeded(loop.nodeId, loop.now?.() ?? new Date()).catch(ignore) : undefined),
      (error: unknown) => (heard() ? loop.failed(loop.nodeId, error).catch(ignore) : undefined),
    );
  };
  beat();
  const timer = timers.setInterval(beat, heartbeatIntervalMs);
  return () => {
    running = false;
    timers.clearInterval(timer);
  };
}
