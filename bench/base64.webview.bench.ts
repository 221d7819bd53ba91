// The client's base64 codec in the web view's engine, inside the real window,
// against the engine's built-in codec.
import { launchApp } from "../tests/e2e/app-harness";
import { pageScript } from "./pageScript";
import { describeFigures, type Base64Figures } from "./base64Body";

const sizeBytes = Number(process.env.KV_BENCH_BASE64_BYTES ?? 200 * 1024 * 1024);
const script = await pageScript(new URL("./base64Page.ts", import.meta.url));

const app = await launchApp();
try {
  await app.driver.manage().setTimeouts({ script: 600_000 });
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
  const engine = String(await app.driver.executeScript("return navigator.userAgent")).match(/AppleWebKit\/\S+/)?.[0];
  for (const line of describeFigures(`web view (${engine ?? "WebKit"})`, figures)) console.log(line);
} finally {
  await app.close();
}
