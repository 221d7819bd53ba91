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
     (async () => {
       await cases["secure_store_set 13 kB"]();
       const out = {};
       for (const [name, run] of Object.entries(cases)) {
         for (let i = 0; i < 10; i++) await run();
         const times = [];
         for (let i = 0; i < calls; i++) {
           const start = performance.now();
           await run();
           times.push(performance.now() - start);
         }
         times.sort((a, b) => a - b);
         out[name] = { median: times[Math.floor(times.length / 2)], p95: times[Math.floor(times.length * 0.95)] };
       }
       done(out);
     })().catch((e) => done({ error: String(e) }));`,
    calls,
  )) as Record<string, { median: number; p95: number }>;
  const base = timings["empty command"].median;
  console.log(`command round trip from the page, ${calls} calls each`);
  for (const [name, t] of Object.entries(timings)) {
    console.log(
      `  ${name.padEnd(24)} median ${t.median.toFixed(3).padStart(7)} ms  p95 ${t.p95.toFixed(3).padStart(7)} ms  ratio ${(t.median / base).toFixed(2)}x`,
    );
  }
  console.log("  targets: store calls below 5 ms and under 3x the empty command");
} finally {
  await app.close();
}
