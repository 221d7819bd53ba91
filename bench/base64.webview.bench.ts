// The client's base64 codec in the web view's engine, inside the real window, against the engine's
// built-in codec, with the memory the whole app took. Runs three times and prints medians and ranges.
import { type MemoryPeaks, peaksOf, peaksText } from "./appMemory";
import { pageScript } from "./pageScript";
import type { Base64Figures } from "./base64Body";
import { benchRuns, benchSize, ratio, repeated, runsHeading, spreadText } from "./figures";
import { inSampledWindow } from "./windowMeasure";

const sizeBytes = benchSize("KV_BENCH_BASE64_BYTES", 200 * 1024 * 1024, 1024 * 1024);
const script = await pageScript(new URL("./base64Page.ts", import.meta.url));

async function once(): Promise<{ figures: Base64Figures; engine: string; memory: MemoryPeaks }> {
  return inSampledWindow(async (app, memory) => {
    await app.driver.manage().setTimeouts({ script: 600_000 });
    await memory.mark();
    const figures = (await app.driver.executeAsyncScript(
      `const [script, sizeBytes, done] = arguments;
     try {
       (0, eval)(script);
       done(globalThis.kvBase64Benchmark(sizeBytes));
     } catch (error) {
       done({ error: String(error) });
     }`,
      script,
      sizeBytes,
    )) as Base64Figures | { error: string };
    if ("error" in figures) throw new Error(figures.error);
    const agent = String(await app.driver.executeScript("return navigator.userAgent"));
    const engine = agent.match(/AppleWebKit\/\S+/)?.[0] ?? "WebKit";
    return { figures, engine, memory: peaksOf(await memory.read()) };
  });
}

const runs = await repeated(benchRuns, once);
const mib = (sizeBytes / 1024 / 1024).toFixed(0);
const first = runs[0].figures;
console.log(runsHeading(`web view (${runs[0].engine}): base64 of ${mib} MiB against ${first.reference}`, benchRuns));
for (const [what, ours, theirs] of [
  ["encode", "encodeMs", "referenceEncodeMs"],
  ["decode", "decodeMs", "referenceDecodeMs"],
] as const) {
  const figures = runs.map((run) => run.figures);
  console.log(
    `  ${what}: ${spreadText(
      figures.map((f) => f[ours]),
      0,
    )} ms, ${first.reference} ${spreadText(
      figures.map((f) => f[theirs]),
      0,
    )} ms, ratio ${spreadText(
      figures.map((f) => ratio(f[ours], f[theirs])),
      2,
    )} (target <= 2.00)`,
  );
}
console.log(`  memory: ${peaksText(runs.map((run) => run.memory))}`);
