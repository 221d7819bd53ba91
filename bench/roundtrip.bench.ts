// Page -> host -> page round trip of the store commands, in the real window, against a built-in
// command that does no work, and against the same store calls made natively (the router in one
// process, no page) measured in the same run. Runs three times and prints medians and ranges.
import { execFile } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { testBuildDir } from "../tests/e2e/app-harness";
import { type MemoryPeaks, peaksOf, peaksText } from "./appMemory";
import { benchRuns, benchSize, ratio, repeated, runsHeading, smoke, spreadText, whyNot } from "./figures";
import { inSampledWindow } from "./windowMeasure";

const calls = benchSize("KV_BENCH_CALLS", 200, 5);
const run = promisify(execFile);
type Timing = { name: string; median: number; best: number };
const cases = ["empty command", "secure_store_get", "secure_store_set 13 kB"];
// the native benchmark of the same store call, by the page's case
const nativeNames: Record<string, string> = {
  secure_store_get: "store_get_13k",
  "secure_store_set 13 kB": "store_set_13k",
};

async function inWindow(): Promise<{ timings: Timing[]; memory: MemoryPeaks }> {
  return inSampledWindow(async (app, memory) => {
    await memory.mark();
    const timings = (await app.driver.executeAsyncScript(
      `const [calls, done] = arguments;
     const host = window.__KESTRAVALE__;
     const value = "k".repeat(13 * 1024);
     const cases = {
       "empty command": () => host.invoke("plugin:event|unlisten", { event: "bench", eventId: 0 }),
       "secure_store_get": () => host.invoke("secure_store_get", { key: "bench" }),
       "secure_store_set 13 kB": () => host.invoke("secure_store_set", { key: "bench", value }),
     };
     // The page's clock is coarse (1 ms), so each figure is a batch's mean.
     (async () => {
       await cases["secure_store_set 13 kB"]();
       const out = [];
       for (const [name, run] of Object.entries(cases)) {
         for (let i = 0; i < 10; i++) await run();
         const batches = [];
         for (let b = 0; b < 5; b++) {
           const start = performance.now();
           for (let i = 0; i < calls; i++) await run();
           batches.push((performance.now() - start) / calls);
         }
         batches.sort((a, b) => a - b);
         out.push({ name, median: batches[2], best: batches[0] });
       }
       done(out);
     })().catch((e) => done([{ name: "error: " + String(e), median: 0, best: 0 }]));`,
      calls,
    )) as Timing[];
    if (timings[0].name.startsWith("error")) throw new Error(timings[0].name);
    return { timings, memory: peaksOf(await memory.read()) };
  });
}

/** The native store calls through the router, in ms per call; null (with the reason) when they could not run. */
async function native(): Promise<Record<string, number> | string> {
  const folder = mkdtempSync(join(tmpdir(), "kv-roundtrip-"));
  try {
    const out = join(folder, "store.json");
    await run(
      join(testBuildDir, "bench/store_bench"),
      [
        "--benchmark_filter=store_get_13k|store_set_13k",
        `--benchmark_out=${out}`,
        "--benchmark_out_format=json",
        ...(smoke ? ["--benchmark_min_time=0.01"] : []),
      ],
      { maxBuffer: 1 << 22 },
    );
    const report = JSON.parse(readFileSync(out, "utf8")) as {
      benchmarks: { name: string; real_time: number; time_unit: string }[];
    };
    const scale: Record<string, number> = { ns: 1e-6, us: 1e-3, ms: 1 };
    return Object.fromEntries(report.benchmarks.map((bench) => [bench.name, bench.real_time * scale[bench.time_unit]]));
  } catch (error) {
    return whyNot(error);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

const runs = await repeated(benchRuns, async () => ({ window: await inWindow(), native: await native() }));
console.log(runsHeading(`command round trip from the page, mean per call over 5 batches of ${calls}`, benchRuns));
const missing = runs.map((each) => each.native).find((value): value is string => typeof value === "string");
if (missing) console.log(`  the native store calls could not run: ${missing}`);
for (const name of cases) {
  const page = runs.map((each) => each.window.timings.find((timing) => timing.name === name)?.median);
  const empty = runs.map((each) => each.window.timings[0].median);
  const nativeMs = runs.map((each) =>
    typeof each.native === "string" || !nativeNames[name] ? null : each.native[nativeNames[name]],
  );
  const againstEmpty = runs.map((_, i) => ratio(page[i], empty[i]));
  const againstNative = runs.map((_, i) => ratio(page[i], nativeMs[i]));
  const nativeText = nativeNames[name]
    ? `  native ${spreadText(nativeMs, 3)} ms, ratio ${spreadText(againstNative, 1)}x`
    : "";
  console.log(
    `  ${name.padEnd(24)} ${spreadText(page, 3).padStart(21)} ms  ratio to empty ${spreadText(againstEmpty, 2)}x${nativeText}`,
  );
}
console.log(`  memory over the calls: ${peaksText(runs.map((each) => each.window.memory))}`);
console.log("  targets: store calls below 5 ms and under 3x the empty command");
