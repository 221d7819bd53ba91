// Page -> host -> page round trip of the store commands, in the real window,
// against a built-in command that does no work, measured in the same run.
import { launchApp } from "../tests/e2e/app-harness";

const calls = Number(process.env.KV_BENCH_CALLS ?? 200);
const app = await launchApp();
try {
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
  )) as { name: string; median: number; best: number }[];
  const base = timings[0].median;
  console.log(`command round trip from the page, mean per call over 5 batches of ${calls}`);
  for (const t of timings) {
    console.log(
      `  ${t.name.padEnd(24)} median ${t.median.toFixed(3).padStart(7)} ms  best ${t.best.toFixed(3).padStart(7)} ms  ratio ${(t.median / base).toFixed(2)}x`,
    );
  }
  console.log("  targets: store calls below 5 ms and under 3x the empty command");
} finally {
  await app.close();
}
