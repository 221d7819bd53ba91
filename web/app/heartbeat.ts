export const heartbeatIntervalMs = 15_000;

export interface IntervalTimers {
  setInterval(callback: () => void, ms: number): ReturnType<typeof setInterval>;
  clearInterval(timer: ReturnType<typeof setInterval>): void;
}

export interface HeartbeatLoop {
  nodeId: string;
  send(nodeId: string): Promise<unknown>;
  succeeded(nodeId: string, now: Date): Promise<void>;
  failed(nodeId: string, error: unknown): Promise<void>;
  now?: () => Date;
}

/**
 * Beats at once and then every 15 s without waiting for a slow beat. The returned function stops the loop; an answer
 * that arrives afterwards is dropped, so a removed or replaced node is never written back.
 */
export function startHeartbeat(loop: HeartbeatLoop, timers: IntervalTimers = globalThis): () => void {
  let running = true;
  const ignore = () => undefined;
  const beat = () => {
    loop.send(loop.nodeId).then(
      () => (running ? loop.succeeded(loop.nodeId, loop.now?.() ?? new Date()).catch(ignore) : undefined),
      (error: unknown) => (running ? loop.failed(loop.nodeId, error).catch(ignore) : undefined),
    );
  };
  beat();
  const timer = timers.setInterval(beat, heartbeatIntervalMs);
  return () => {
    running = false;
    timers.clearInterval(timer);
  };
}
