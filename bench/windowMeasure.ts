// Measures one step of the real window: its time, the longest block of the page thread meanwhile,
// and the memory it took above the level before it.
import { execFile } from "node:child_process";
import { join } from "node:path";
import { promisify } from "node:util";
import type { RunningApp } from "../tests/e2e/app-harness";
import { appProcesses } from "./webProcess";

export interface StepFigures {
  ms: number;
  /** The longest gap of a 5 ms ticker on the page thread. */
  blockMs: number;
  /** The longest task the engine's long-task observer reported; -1 when the engine has none. */
  longTaskMs: number;
  /** Peak resident memory of the web process above its level before the step. */
  webPeakBytes: number;
  /** Peak PSS of the host and all its WebKit processes above the level before the step. */
  pssPeakBytes: number;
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
 * Runs `work` while sampling memory every 50 ms and watching the page thread; `work` resolves when
 * the step is over, as the user sees it.
 */
export async function measureStep(app: RunningApp, appPid: number, work: () => Promise<unknown>): Promise<StepFigures> {
  const processes = appProcesses(appPid);
  const webBefore = processes.webBytes();
  const pssBefore = processes.pssBytes();
  let webPeak = webBefore;
  let pssPeak = pssBefore;
  // PSS walks every mapping, so it is read less often than the resident size
  let tick = 0;
  const sampler = setInterval(() => {
    webPeak = Math.max(webPeak, processes.webBytes());
    if (++tick % 5 === 0) pssPeak = Math.max(pssPeak, processes.pssBytes());
  }, 50);
  try {
    await app.driver.executeScript(startWatch);
    const start = performance.now();
    await work();
    const ms = performance.now() - start;
    const watched = (await app.driver.executeScript(stopWatch)) as { blockMs: number; longTaskMs: number };
    return { ms, ...watched, webPeakBytes: webPeak - webBefore, pssPeakBytes: pssPeak - pssBefore };
  } finally {
    clearInterval(sampler);
  }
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

const mib = (bytes: number) => (bytes / 1024 / 1024).toFixed(0);

/** The table every window benchmark prints: each step beside its reference of the same run. */
export function printSteps(title: string, sizeBytes: number, rows: [string, StepFigures, number][]): void {
  console.log(title);
  console.log(
    "step      window ms  curl+openssl ms  ratio  block ms  long task ms  web peak MiB (x file)  PSS peak MiB",
  );
  for (const [name, step, reference] of rows) {
    const cells = [
      name.padEnd(8),
      step.ms.toFixed(0).padStart(9),
      reference.toFixed(0).padStart(15),
      (step.ms / reference).toFixed(1).padStart(5),
      step.blockMs.toFixed(0).padStart(8),
      (step.longTaskMs < 0 ? "n/a" : step.longTaskMs.toFixed(0)).padStart(12),
      `${mib(Math.max(0, step.webPeakBytes))} (${(step.webPeakBytes / sizeBytes).toFixed(1)})`.padStart(21),
      mib(Math.max(0, step.pssPeakBytes)).padStart(12),
    ];
    console.log(cells.join("  "));
  }
  console.log("goals: ratio within 4x, no block over 100 ms, web peak under 3x the file");
}

/** Wall time of one step of the curl + OpenSSL reference. */
export async function timedReference(work: () => Promise<unknown>): Promise<number> {
  const start = performance.now();
  await work();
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
