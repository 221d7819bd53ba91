// A document uploaded, opened and exported in the real window, each against
// curl and OpenSSL moving and sealing the same bytes to the same stand-in in
// the same run, with the longest block of the page thread and the web
// process's peak memory.
import { execFile, execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { checkLimitRefusal } from "./limitRefusal";
import { promisify } from "node:util";
import { launchApp, type RunningApp } from "../tests/e2e/app-harness";
import { startCoreForwarder } from "../tests/e2e/coreForwarder";
import { fill, fillSource } from "../tests/e2e/sameBytes";
import { startStandIn } from "../tests/e2e/webHarness";
import { accountToken } from "../tests/e2e/windowAccount";
import { firstRun, waitFor } from "../tests/e2e/windowSteps";
import { appProcesses } from "./webProcess";
import { opensslSeal, timedReference } from "./windowMeasure";

const sizeBytes = Number(process.env.KV_BENCH_VAULT_MIB ?? 50) * 1024 * 1024;
const run = promisify(execFile);
const mib = (bytes: number) => (bytes / 1024 / 1024).toFixed(0);

async function measured<T>(appPid: number, work: () => Promise<T>): Promise<{ result: T; peakBytes: number }> {
  const processes = appProcesses(appPid);
  const before = processes.webBytes();
  let peak = before;
  const sampler = setInterval(() => (peak = Math.max(peak, processes.webBytes())), 50);
  try {
    return { result: await work(), peakBytes: peak - before };
  } finally {
    clearInterval(sampler);
  }
}

/** Runs a page step that resolves with its milliseconds; also returns the longest gap of a 5 ms ticker meanwhile. */
async function pageStep(app: RunningApp, body: string): Promise<{ ms: number; blockMs: number }> {
  return (await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     let last = performance.now(), blockMs = 0;
     const ticker = setInterval(() => { const now = performance.now(); blockMs = Math.max(blockMs, now - last); last = now; }, 5);
     const until = (test) => new Promise((resolve) => { const poll = () => (test() ? resolve() : setTimeout(poll, 20)); poll(); });
     const start = performance.now();
     (async () => { ${body} })().then(
       () => { clearInterval(ticker); done({ ms: performance.now() - start, blockMs }); },
       (error) => { clearInterval(ticker); done({ ms: -1, blockMs, error: String(error) }); });`,
  )) as { ms: number; blockMs: number };
}

const core = await startStandIn();
const forwarder = await startCoreForwarder(core.url);
const folder = mkdtempSync(join(tmpdir(), "kv-vault-bench-"));
const answers = join(folder, "answers");
const exported = join(folder, "exported.bin");
const app = await launchApp({
  capabilities: { proxy: { proxyType: "manual", httpProxy: `127.0.0.1:${forwarder.port}` } },
  env: { KV_TEST_SAVE_ANSWERS: answers },
});
try {
  await app.driver.manage().setTimeouts({ script: 900_000 });
  const email = await firstRun(app, core.url);
  const appPid = Number(execFileSync("xdotool", ["getwindowpid", app.windowId()]).toString().trim());
  await (await waitFor(app, "[data-testid=tab-documents]")).click();
  await waitFor(app, "[data-testid=vault-file-input]");
  await app.driver.executeScript(
    `window.__kvBenchFile = new File([(${fillSource})(arguments[0])], "bench.bin");`,
    sizeBytes,
  );

  const upload = await measured(appPid, () =>
    pageStep(
      app,
      `const input = document.querySelector("[data-testid=vault-file-input]");
       const transfer = new DataTransfer();
       transfer.items.add(window.__kvBenchFile);
       input.files = transfer.files;
       input.dispatchEvent(new Event("change", { bubbles: true }));
       await until(() => document.querySelector("[data-testid=vault-doc-row]") && !document.querySelector("[data-testid=vault-import]").disabled);`,
    ),
  );
  const open = await measured(appPid, () =>
    pageStep(
      app,
      `document.querySelector("[data-testid=vault-doc-row]").click();
       await until(() => document.querySelector("[data-testid=preview-export]"));`,
    ),
  );
  // Exported from the details dialog: downloaded, decrypted and saved afresh, as the reference does.
  await app.driver.executeScript(
    `const buttons = document.querySelectorAll("[role=dialog] header button");
     buttons[buttons.length - 1].click();`,
  );
  await app.driver.executeScript(`document.querySelectorAll("[data-testid=vault-doc-row] button")[1].click();`);
  await waitFor(app, "[data-testid=details-export]");
  writeFileSync(answers, exported);
  const exportRun = await measured(appPid, async () => {
    await app.driver.executeScript(
      `let last = performance.now();
       window.__kvBlockMs = 0;
       window.__kvTicker = setInterval(() => { const now = performance.now(); window.__kvBlockMs = Math.max(window.__kvBlockMs, now - last); last = now; }, 5);`,
    );
    const start = performance.now();
    await app.driver.executeScript(`document.querySelector("[data-testid=details-export]").click();`);
    while (!existsSync(exported) || statSync(exported).size < sizeBytes) await new Promise((r) => setTimeout(r, 20));
    const ms = performance.now() - start;
    const blockMs = Number(
      await app.driver.executeScript("clearInterval(window.__kvTicker); return window.__kvBlockMs;"),
    );
    return { ms, blockMs };
  });
  const bytes = fill(sizeBytes);
  const digest = createHash("sha256").update(bytes).digest("hex");
  if (createHash("sha256").update(readFileSync(exported)).digest("hex") !== digest) throw new Error("export differs");

  await checkLimitRefusal(app, core.url, {
    chooser: "[data-testid=vault-file-input]",
    path: "/api/documents/encrypt-for-node",
    sentBytes: sizeBytes,
  });

  // The reference: curl moving the same bytes to the same service, OpenSSL sealing and opening them.
  const plain = join(folder, "plain.bin");
  writeFileSync(plain, bytes);
  const token = await accountToken(core.url, email);
  const nodeId = JSON.parse(String((await app.invoke("secure_store_get", { key: "node_identity" })).value)).id;
  const curl = (...args: string[]) =>
    run("curl", ["-sS", "--fail", "-H", `Authorization: Bearer ${token}`, ...args], { maxBuffer: 1 << 20 });
  let documentId = "";
  const curlUpload = await timedReference(async () => {
    await opensslSeal(plain, join(folder, "sealed.bin"));
    const answer = await curl(
      "-F",
      `file=@${plain};filename=ref.bin`,
      `${core.url}/api/documents/encrypt-for-node?node_id=${encodeURIComponent(nodeId)}`,
    );
    documentId = JSON.parse(answer.stdout).document.id;
  });
  const curlOpen = await timedReference(async () => {
    await curl("-o", join(folder, "envelope.json"), `${core.url}/api/documents/${documentId}/download-kvale`);
    await opensslSeal(join(folder, "sealed.bin"), "/dev/null");
    await run("openssl", ["dgst", "-sha256", plain]);
  });
  const curlExport = await timedReference(async () => {
    await curl("-o", join(folder, "envelope.json"), `${core.url}/api/documents/${documentId}/download-kvale`);
    await opensslSeal(join(folder, "sealed.bin"), join(folder, "reference-export.bin"));
  });

  const rows = [
    ["upload", upload.result, curlUpload, upload.peakBytes],
    ["open", open.result, curlOpen, open.peakBytes],
    ["export", exportRun.result, curlExport, exportRun.peakBytes],
  ] as const;
  console.log(`Document of ${mib(sizeBytes)} MiB in the real window against curl + OpenSSL on the same bytes`);
  console.log("phase    window ms  reference ms  ratio  longest page block ms  web process peak MiB");
  for (const [phase, window, reference, peak] of rows) {
    console.log(
      `${phase.padEnd(8)} ${window.ms.toFixed(0).padStart(9)}  ${reference.toFixed(0).padStart(12)}  ${(window.ms / reference).toFixed(1).padStart(5)}  ${window.blockMs.toFixed(0).padStart(21)}  ${mib(Math.max(0, peak)).padStart(20)}`,
    );
  }
} finally {
  await app.close();
  await forwarder.close();
  core.stop();
  rmSync(folder, { recursive: true, force: true });
  rmSync(answers, { force: true });
}
