// The crypto vault benchmarks in the web view's engine, inside the real window: per-operation
// medians, messages, and a large KestraSend file, with the web process's memory read from /proc.
import { execFileSync } from "node:child_process";
import { launchApp } from "../tests/e2e/app-harness";
import { pageScript } from "./pageScript";
import { webProcessBytes } from "./webProcess";
import type { BulkPhase } from "./crypto/benchmarks";
import { formatRows, type Row } from "./crypto/measure";
import { type BulkRun, describeBulk } from "./crypto/report";

const sizeBytes = Number(process.env.KV_BENCH_FILE_MIB ?? 200) * 1024 * 1024;
const script = await pageScript(new URL("./crypto/page.ts", import.meta.url));

async function inWindow<T>(mode: string): Promise<{ result: T; peakBytes: number; engine: string }> {
  const app = await launchApp();
  try {
    await app.driver.manage().setTimeouts({ script: 900_000 });
    const appPid = Number(execFileSync("xdotool", ["getwindowpid", app.windowId()]).toString().trim());
    const before = webProcessBytes(appPid);
    let peak = before;
    const sampler = setInterval(() => (peak = Math.max(peak, webProcessBytes(appPid))), 50);
    const result = (await app.driver.executeAsyncScript(
      `const [script, mode, sizeBytes, done] = arguments;
       try {
         (0, eval)(script);
         globalThis.kvCryptoBenchmark(mode, sizeBytes).then(done, (error) => done({ error: String(error) }));
       } catch (error) {
         done({ error: String(error) });
       }`,
      script,
      mode,
      sizeBytes,
    )) as T | { error: string };
    clearInterval(sampler);
    if (result && typeof result === "object" && "error" in result) throw new Error(result.error);
    const agent = String(await app.driver.executeScript("return navigator.userAgent"));
    return { result: result as T, peakBytes: peak - before, engine: agent.match(/AppleWebKit\/\S+/)?.[0] ?? "WebKit" };
  } finally {
    await app.close();
  }
}

const rows = await inWindow<{ primitives: Row[]; messages: Row[] }>("rows");
console.log(formatRows(`Post-quantum primitives in the web view (${rows.engine}), median`, rows.result.primitives));
console.log(formatRows("\nMessages in the web view, median", rows.result.messages));
const bulk = async (mode: string): Promise<BulkRun> => {
  const run = await inWindow<{ phases: BulkPhase[] }>(mode);
  return { phases: run.result.phases, peakBytes: run.peakBytes };
};
const title = `\nKestraSend file of ${sizeBytes / 1024 / 1024} MiB in the web view: the vault against the direct way`;
for (const line of describeBulk(title, sizeBytes, await bulk("vault"), await bulk("direct"))) console.log(line);
