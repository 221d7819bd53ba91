// The benchmark's side of the memory sampler: starts it for one app, marks steps and reads them.
import { fork } from "node:child_process";
import { spreadText } from "./figures";
import type { MemoryReading, Role } from "./memorySampler";

export type { MemoryReading, Role };

export interface AppMemory {
  /** Starts a new step from the present level. */
  mark(): Promise<MemoryReading>;
  /** The step's figures so far. */
  read(): Promise<MemoryReading>;
  stop(): void;
}

/** Samples the app whose host process is `hostPid`, with everything it started. */
export async function sampleAppMemory(hostPid: number): Promise<AppMemory> {
  const child = fork(new URL("./memorySampler.ts", import.meta.url).pathname, [String(hostPid)], {
    execArgv: ["--import", "tsx"],
    stdio: ["ignore", "inherit", "inherit", "ipc"],
  });
  let nextId = 1;
  const waiting = new Map<number, (reading: MemoryReading) => void>();
  child.on("message", (message: { id: number; reading: MemoryReading }) => {
    waiting.get(message.id)?.(message.reading);
    waiting.delete(message.id);
  });
  const ask = (type: "mark" | "read") =>
    new Promise<MemoryReading>((resolve, reject) => {
      const id = nextId++;
      waiting.set(id, resolve);
      child.send({ type, id }, (error) => error && reject(error));
    });
  // answers once it has taken its first sample
  await ask("read");
  return { mark: () => ask("mark"), read: () => ask("read"), stop: () => child.disconnect() };
}

const mib = (bytes: number) => bytes / 1024 / 1024;

/** A step's peaks of resident memory above its mark, in MiB: the whole app's sum and each process's own. */
export interface MemoryPeaks {
  totalMiB: number;
  hostMiB: number;
  webMiB: number;
  networkMiB: number;
  longestGapMs: number;
}

export function peaksOf(reading: MemoryReading): MemoryPeaks {
  const above = (role: Role) => mib(Math.max(0, reading.roles[role].peak - reading.roles[role].baseline));
  return {
    totalMiB: mib(Math.max(0, reading.peak - reading.baseline)),
    hostMiB: above("host"),
    webMiB: above("web"),
    networkMiB: above("network"),
    longestGapMs: reading.longestGapMs,
  };
}

/** The whole app's PSS now and each process's, in MiB, and its resident memory summed over its processes, now and at its highest since the mark. */
export function levelsOf(reading: MemoryReading) {
  return {
    pssMiB: mib(reading.pss.total),
    hostMiB: mib(reading.pss.roles.host),
    webMiB: mib(reading.pss.roles.web),
    networkMiB: mib(reading.pss.roles.network),
    residentMiB: mib(reading.current),
    residentPeakMiB: mib(reading.peak),
  };
}

/** One line of the peaks over the runs: the whole app's, then each process's own. */
export function peaksText(peaks: MemoryPeaks[]): string {
  const figure = (pick: (peak: MemoryPeaks) => number) => spreadText(peaks.map(pick), 0);
  return (
    `whole app ${figure((p) => p.totalMiB)} MiB (host ${figure((p) => p.hostMiB)}, ` +
    `web ${figure((p) => p.webMiB)}, network ${figure((p) => p.networkMiB)}), resident memory above the level before`
  );
}
