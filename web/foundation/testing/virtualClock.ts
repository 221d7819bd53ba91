type Timer = { id: number; at: number; every: number | null; run: () => void };

/** A clock that moves only when told to, for counting what timers do over simulated minutes. */
export class VirtualClock {
  now = 0;
  private nextId = 1;
  private readonly timers = new Map<number, Timer>();

  setTimeout = (run: () => void, delay: number): number => this.add(run, delay, null);
  setInterval = (run: () => void, delay: number): number => this.add(run, delay, Math.max(1, delay));
  clearTimeout = (id: unknown): void => void this.timers.delete(Number(id));
  clearInterval = (id: unknown): void => void this.timers.delete(Number(id));

  private add(run: () => void, delay: number, every: number | null): number {
    const id = this.nextId++;
    this.timers.set(id, { id, at: this.now + Math.max(0, delay), every, run });
    return id;
  }

  /** Runs every timer due up to `ms` from now, in time order, letting settled promises run between them. */
  async advance(ms: number): Promise<void> {
    const end = this.now + ms;
    await settle();
    for (;;) {
      const due = [...this.timers.values()]
        .filter((timer) => timer.at <= end)
        .sort((a, b) => a.at - b.at || a.id - b.id);
      const timer = due[0];
      if (!timer) break;
      this.now = timer.at;
      if (timer.every === null) this.timers.delete(timer.id);
      else timer.at += timer.every;
      timer.run();
      await settle();
    }
    this.now = end;
  }
}

async function settle(): Promise<void> {
  for (let round = 0; round < 5; round += 1) await new Promise<void>((resolve) => setImmediate(resolve));
}
