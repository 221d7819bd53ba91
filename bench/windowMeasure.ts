// Measures one step of the real window: its time, the longest block of the page thread meanwhile,
// and the memory it took above the level before it.
import { execFile, execFileSync } from "node:child_process";
import { join } from "node:path";
import { promisify } from "node:util";
import { launchApp, type RunningApp } from "../tests/e2e/app-harness";
import { type AppMemory, type MemoryPeaks, peaksOf, sampleAppMemory } from "./appMemory";
import { ratio, runsHeading, spreadText, whyNot } from "./figures";

export interface StepFigures {
  ms: number;
  /** The longest gap of a 5 ms ticker on the page thread. */
  blockMs: number;
  /** The longest task the engine's long-task observer reported; -1 when the engine has none. */
  longTaskMs: number;
  /** Peak resident memory above the level before the step: the whole app's sum and each process's own. */
  memory: MemoryPeaks;
}

/** Starts the memory sampler on the window's host process and everything under it. */
export function sampleWindowMemory(app: RunningApp): Promise<AppMemory> {
  const hostPid = Number(execFileSync("xdotool", ["getwindowpid", app.windowId()]).toString().trim());
  return sampleAppMemory(hostPid);
}

/** Runs `work` on a window of its own with the memory sampler on it; both stop when it ends. */
export async function inSampledWindow<T>(work: (app: RunningApp, memory: AppMemory) => Promise<T>): Promise<T> {
  const app = await launchApp();
  const memory = await sampleWindowMemory(app);
  try {
    return await work(app, memory);
  } finally {
    memory.stop();
    await app.close();
  }
}

/** Starts the ticker and, where the engine offers one, the long-task observer. */
const startWatch = `
  const watch = { last: performance.now(), blockMs: 0, longTaskMs: -1 };
  watch.ticker = setInterval(() => { const now = performance.now(); watch.blockMs = Math.max(watch.blockMs, now - watch.last); watch.last = now; }, 5);
  if ((PerformanceObserver.supportedEntryTypes ?? []).includes("longtask")) {
    watch.longTaskMs = 0;
    watch.observer = new PerformanceObserver((list) => { for (const entry of list.getEntries()) watch.longTaskMs = Math.max(watch.longTaskMs, entry.duration); });
    watch.observer.observe({ entryTypes: ["longtask"] });
  }
  window.__kvWatch = watch;`;
const stopWatch = `
  const watch = window.__kvWatch;
  clearInterval(watch.ticker);
  watch.observer?.disconnect();
  return { blockMs: watch.blockMs, longTaskMs: watch.longTaskMs };`;

/**
 * Runs `work` while the sampler reads the app's memory and the page thread is watched; `work`
 * resolves when the step is over, as the user sees it.
 */
export async function measureStep(
  app: RunningApp,
  memory: AppMemory,
  work: () => Promise<unknown>,
): Promise<StepFigures> {
  await memory.mark();
  await app.driver.executeScript(startWatch);
  const start = performance.now();
  await work();
  const ms = performance.now() - start;
  const reading = await memory.read();
  const watched = (await app.driver.executeScript(stopWatch)) as { blockMs: number; longTaskMs: number };
  return { ms, ...watched, memory: peaksOf(reading) };
}

/** Waits in the page until `test` (a script expression) holds. */
export async function pageUntil(app: RunningApp, test: string, timeoutMs = 900_000): Promise<void> {
  try {
    await app.driver.wait(
      async () => Boolean(await app.driver.executeScript(`return Boolean(${test});`)),
      timeoutMs,
      undefined,
      25,
    );
  } catch (error) {
    // a failed step shows an alert: its text says why
    if (!(error instanceof Error) || error.name !== "UnexpectedAlertOpenError") throw error;
    throw new Error(`the window alerted: ${await app.driver.switchTo().alert().getText()}`, { cause: error });
  }
}

/** One step of one run: the window's figures and its reference's time, or null when that could not run. */
export type StepRow = [name: string, step: StepFigures, referenceMs: number | null];

/**
 * The table every window benchmark prints: each step's median and range over the runs, beside its
 * reference of the same runs, and the memory the step took, the whole app's and each process's.
 */
export function printSteps(title: string, sizeBytes: number, referenceName: string, runs: StepRow[][]): void {
  console.log(runsHeading(title, runs.length));
  const names = runs[0].map(([name]) => name);
  const column = <T>(index: number, pick: (row: StepRow) => T) => runs.map((rows) => pick(rows[index]));
  console.log(
    `  step      window ms              ${referenceName.padEnd(22)} ratio             block ms         long task ms`,
  );
  names.forEach((name, index) => {
    const cells = [
      name.padEnd(8),
      spreadText(
        column(index, ([, step]) => step.ms),
        0,
      ).padEnd(22),
      spreadText(
        column(index, ([, , reference]) => reference),
        0,
        "could not run",
      ).padEnd(22),
      spreadText(
        column(index, ([, step, reference]) => ratio(step.ms, reference)),
        2,
      ).padEnd(17),
      spreadText(
        column(index, ([, step]) => step.blockMs),
        0,
      ).padEnd(16),
      spreadText(
        column(index, ([, step]) => (step.longTaskMs < 0 ? null : step.longTaskMs)),
        0,
      ),
    ];
    console.log(`  ${cells.join(" ")}`);
  });
  console.log(
    "  memory taken, peak resident memory above the level before the step, MiB (the whole app's sum of its " +
      "processes, also as x the file); sampled every 50 ms by a process of its own",
  );
  console.log("  step      whole app                  host             web process          network process");
  names.forEach((name, index) => {
    const peak = (pick: (memory: MemoryPeaks) => number) => column(index, ([, step]) => pick(step.memory));
    const times = spreadText(
      peak((memory) => (memory.totalMiB * 1024 * 1024) / sizeBytes),
      1,
    );
    const cells = [
      name.padEnd(8),
      `${spreadText(
        peak((memory) => memory.totalMiB),
        0,
      )} (${times}x)`.padEnd(26),
      spreadText(
        peak((memory) => memory.hostMiB),
        0,
      ).padEnd(16),
      spreadText(
        peak((memory) => memory.webMiB),
        0,
      ).padEnd(20),
      spreadText(
        peak((memory) => memory.networkMiB),
        0,
      ),
    ];
    console.log(`  ${cells.join(" ")}`);
  });
  const gap = Math.max(...runs.flatMap((rows) => rows.map(([, step]) => step.memory.longestGapMs)));
  console.log(`  longest gap between two memory samples: ${gap.toFixed(0)} ms`);
  console.log("  goals: ratio within 4x, no block over 100 ms, whole app's peak under 3x the file");
}

/** Wall time of one step of a reference, or null (with a line saying why) when it could not run. */
export async function timedReference(name: string, work: () => Promise<unknown>): Promise<number | null> {
  const start = performance.now();
  try {
    await work();
  } catch (error) {
    console.log(`  reference for ${name} could not run: ${whyNot(error)}`);
    return null;
  }
  return performance.now() - start;
}

const referenceKey = "00".repeat(32);
const referenceIv = "00".repeat(16);

/** The reference's sealing and opening (one and the same in CTR mode): AES-256 over the file with OpenSSL. */
export function opensslSeal(input: string, output: string): Promise<unknown> {
  return promisify(execFile)("openssl", [
    "enc",
    "-aes-256-ctr",
    "-K",
    referenceKey,
    "-iv",
    referenceIv,
    "-in",
    input,
    "-out",
    output,
  ]);
}

const run = promisify(execFile);

/**
 * The reference's sealing as the wire format needs it, base64 of AES-256 over the file's base64:
 * `plain` gives `encoded` in `folder`, with the intermediates beside it.
 */
export async function referenceSeal(folder: string, plain: string, encoded: string): Promise<void> {
  const sealed = join(folder, "sealed.bin");
  await run("openssl", ["base64", "-A", "-in", plain, "-out", join(folder, "plain.b64")]);
  await opensslSeal(join(folder, "plain.b64"), sealed);
  await run("openssl", ["base64", "-A", "-in", sealed, "-out", encoded]);
}

/** The reference's opening of what `referenceSeal` made, to the file and its SHA-256; resolves with the file's path. */
export async function referenceOpen(folder: string, encoded: string): Promise<string> {
  const sealed = join(folder, "sealed.bin");
  const opened = join(folder, "opened.bin");
  await run("openssl", ["base64", "-d", "-A", "-in", encoded, "-out", sealed]);
  await opensslSeal(sealed, join(folder, "plain.b64"));
  await run("openssl", ["base64", "-d", "-A", "-in", join(folder, "plain.b64"), "-out", opened]);
  await run("openssl", ["dgst", "-sha256", opened]);
  return opened;
}
