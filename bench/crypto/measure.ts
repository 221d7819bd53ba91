// Timing helpers that run in Node and in the web view's engine alike.

export type Row = { name: string; ours: number; reference: number; referenceName: string };

/**
 * Median time of one call. The page clock may tick in whole milliseconds, so each sample times a
 * batch of calls long enough to read (at least 20 ms) and divides by its size.
 */
export async function medianMs(run: () => unknown, samples: number): Promise<number> {
  let batch = 1;
  for (;;) {
    const start = performance.now();
    for (let i = 0; i < batch; i++) await run();
    if (performance.now() - start >= 20) break;
    batch *= 2;
  }
  const times: number[] = [];
  for (let sample = 0; sample < samples; sample++) {
    const start = performance.now();
    for (let i = 0; i < batch; i++) await run();
    times.push((performance.now() - start) / batch);
  }
  times.sort((x, y) => x - y);
  return times[times.length >> 1];
}

/**
 * Watches the event loop with a chain of zero-delay timers: the longest gap between two timers
 * is the longest time the page thread was held.
 */
export function watchPageThread() {
  let last = performance.now();
  let longest = 0;
  let running = true;
  const tick = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    if (running) setTimeout(tick, 0);
  };
  setTimeout(tick, 0);
  return {
    stop() {
      running = false;
      return Math.max(longest, performance.now() - last);
    },
  };
}
