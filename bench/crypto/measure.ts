// Timing helpers that run in Node and in the web view's engine alike.

export type Row = { name: string; ours: number; reference: number; referenceName: string };

export async function medianMs(run: () => unknown, iterations: number): Promise<number> {
  const times: number[] = [];
  for (let i = 0; i < iterations; i++) {
    const start = performance.now();
    await run();
    times.push(performance.now() - start);
  }
  times.sort((x, y) => x - y);
  return times[times.length >> 1];
}

/**
 * Watches the event loop with a chain of zero-delay timers: the longest gap between two timers
 * is the longest time the page thread was held. `sample` (when given) reads the memory in use.
 */
export function watchPageThread(sample?: () => number) {
  const base = sample?.() ?? 0;
  let peak = base;
  let last = performance.now();
  let longest = 0;
  let running = true;
  const tick = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    if (sample) peak = Math.max(peak, sample());
    if (running) setTimeout(tick, 0);
  };
  setTimeout(tick, 0);
  return {
    /** Also samples between steps of code that never yields, where timers cannot run. */
    mark() {
      if (sample) peak = Math.max(peak, sample());
    },
    stop() {
      running = false;
      const now = performance.now();
      longest = Math.max(longest, now - last);
      return { longestBlockMs: longest, extraMemoryBytes: peak - base };
    },
  };
}

export function formatRows(title: string, rows: Row[]): string {
  const lines = rows.map(
    (row) =>
      `  ${row.name.padEnd(44)} ${row.ours.toFixed(3).padStart(10)} ms   ${row.referenceName.padEnd(28)} ` +
      `${row.reference.toFixed(3).padStart(10)} ms   ratio ${(row.ours / row.reference).toFixed(2)}`,
  );
  return [title, ...lines].join("\n");
}
