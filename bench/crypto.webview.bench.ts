// The crypto vault benchmarks in the web view's engine, inside the real window: per-operation
// medians, messages, and a large KestraSend file, with the whole app's memory read by the sampler.
// Each part runs three times, in a window of its own each time; figures are medians and ranges.
import { pageScript } from "./pageScript";
import type { BulkPhase } from "./crypto/benchmarks";
import type { Row } from "./crypto/measure";
import { type BulkRun, describeBulk, formatRowRuns } from "./crypto/report";
import { benchRuns, benchSize, repeated, runsHeading } from "./figures";
import { inSampledWindow } from "./windowMeasure";

const sizeBytes = benchSize("KV_BENCH_FILE_MIB", 200, 1) * 1024 * 1024;
const iterations = benchSize("KV_BENCH_ITERATIONS", 15, 1);
const script = await pageScript(new URL("./crypto/page.ts", import.meta.url));

async function inWindow<T>(mode: string): Promise<{ result: T; peakBytes: number; engine: string }> {
  return inSampledWindow(async (app, memory) => {
    await app.driver.manage().setTimeouts({ script: 900_000 });
    await memory.mark();
    const result = (await app.driver.executeAsyncScript(
      `const [script, mode, sizeBytes, iterations, done] = arguments;
     try {
       (0, eval)(script);
       globalThis.kvCryptoBenchmark(mode, sizeBytes, iterations).then(done, (error) => done({ error: String(error) }));
     } catch (error) {
       done({ error: String(error) });
     }`,
      script,
      mode,
      sizeBytes,
      iterations,
    )) as T | { error: string };
    const reading = await memory.read();
    if (result && typeof result === "object" && "error" in result) throw new Error(result.error);
    const agent = String(await app.driver.executeScript("return navigator.userAgent"));
    return {
      result: result as T,
      peakBytes: reading.peak - reading.baseline,
      engine: agent.match(/AppleWebKit\/\S+/)?.[0] ?? "WebKit",
    };
  });
}

const rows = await repeated(benchRuns, () => inWindow<{ primitives: Row[]; messages: Row[] }>("rows"));
console.log(runsHeading(`Crypto vault in the web view (${rows[0].engine})`, benchRuns));
console.log(
  formatRowRuns(
    "Post-quantum primitives in the web view, median per operation",
    rows.map((run) => run.result.primitives),
  ),
);
console.log(
  formatRowRuns(
    "\nMessages in the web view, median",
    rows.map((run) => run.result.messages),
  ),
);
const bulk = async (mode: string): Promise<BulkRun> => {
  const run = await inWindow<{ phases: BulkPhase[] }>(mode);
  return { phases: run.result.phases, peakBytes: run.peakBytes };
};
const vaults = await repeated(benchRuns, () => bulk("vault"));
const directs = await repeated(benchRuns, () => bulk("direct"));
const title =
  `\nKestraSend file of ${sizeBytes / 1024 / 1024} MiB in the web view: the vault against the direct way ` +
  "(memory: the whole app's resident memory, summed over its processes)";
for (const line of describeBulk(title, sizeBytes, vaults, directs)) console.log(line);
