// A document uploaded, opened and exported in the real window, each against
// curl and OpenSSL moving and sealing the same bytes to the same stand-in in
// the same run, with the longest block of the page thread and the web
// process's peak memory.
import { execFile, execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { copyFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { checkLimitRefusal } from "./limitRefusal";
import { promisify } from "node:util";
import { launchApp } from "../tests/e2e/app-harness";
import { startCoreForwarder } from "../tests/e2e/coreForwarder";
import { fill } from "../tests/e2e/sameBytes";
import { startStandIn } from "../tests/e2e/webHarness";
import { accountToken } from "../tests/e2e/windowAccount";
import { firstRun, waitFor } from "../tests/e2e/windowSteps";
import {
  measureStep,
  opensslSeal,
  pageUntil,
  printSteps,
  referenceOpen,
  referenceSeal,
  timedReference,
} from "./windowMeasure";

const sizeBytes = Number(process.env.KV_BENCH_VAULT_MIB ?? 50) * 1024 * 1024;
const run = promisify(execFile);
const mib = (bytes: number) => (bytes / 1024 / 1024).toFixed(0);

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
  // chosen from disk, as a user does
  const plain = join(folder, "plain.bin");
  const bytes = fill(sizeBytes);
  writeFileSync(plain, bytes);
  const chooser = await waitFor(app, "[data-testid=vault-file-input]");

  const upload = await measureStep(app, appPid, async () => {
    await chooser.sendKeys(plain);
    await pageUntil(
      app,
      `document.querySelector("[data-testid=vault-doc-row]") && !document.querySelector("[data-testid=vault-import]").disabled`,
    );
  });
  const open = await measureStep(app, appPid, async () => {
    await app.driver.executeScript(`document.querySelector("[data-testid=vault-doc-row]").click();`);
    await pageUntil(app, `document.querySelector("[data-testid=preview-export]")`);
  });
  // Exported from the details dialog: downloaded, decrypted and saved afresh, as the reference does.
  await app.driver.executeScript(
    `const buttons = document.querySelectorAll("[role=dialog] header button");
     buttons[buttons.length - 1].click();`,
  );
  await app.driver.executeScript(`document.querySelectorAll("[data-testid=vault-doc-row] button")[1].click();`);
  await waitFor(app, "[data-testid=details-export]");
  writeFileSync(answers, exported);
  const exportRun = await measureStep(app, appPid, async () => {
    await app.driver.executeScript(`document.querySelector("[data-testid=details-export]").click();`);
    while (!existsSync(exported) || statSync(exported).size < sizeBytes) await new Promise((r) => setTimeout(r, 20));
  });
  const digest = createHash("sha256").update(bytes).digest("hex");
  if (createHash("sha256").update(readFileSync(exported)).digest("hex") !== digest) throw new Error("export differs");

  await checkLimitRefusal(app, core.url, {
    chooser: "[data-testid=vault-file-input]",
    path: "/api/documents/encrypt-for-node",
    sentBytes: sizeBytes,
  });

  // The reference: curl moving the same bytes to the same service, OpenSSL sealing and opening them.
  const token = await accountToken(core.url, email);
  const nodeId = JSON.parse(String((await app.invoke("secure_store_get", { key: "node_identity" })).value)).id;
  // through the same proxy as the window's requests
  const curl = (...args: string[]) =>
    run(
      "curl",
      ["-sS", "--fail", "-x", `http://127.0.0.1:${forwarder.port}`, "-H", `Authorization: Bearer ${token}`, ...args],
      {
        maxBuffer: 1 << 20,
      },
    );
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
  // the envelope carries the file's base64 sealed and encoded again; opening undoes all of it
  const encoded = join(folder, "sealed.b64");
  await referenceSeal(folder, plain, encoded);
  const envelopeUrl = `${core.url}/api/documents/${documentId}/download-kvale`;
  const curlOpen = await timedReference(async () => {
    await curl("-o", join(folder, "envelope.json"), envelopeUrl);
    await referenceOpen(folder, encoded);
  });
  const curlExport = await timedReference(async () => {
    await curl("-o", join(folder, "envelope.json"), envelopeUrl);
    await copyFile(await referenceOpen(folder, encoded), join(folder, "reference-export.bin"));
  });

  printSteps(
    `Document of ${mib(sizeBytes)} MiB in the real window against curl + OpenSSL on the same bytes`,
    sizeBytes,
    [
      ["upload", upload, curlUpload],
      ["open", open, curlOpen],
      ["export", exportRun, curlExport],
    ],
  );
} finally {
  await app.close();
  await forwarder.close();
  core.stop();
  rmSync(folder, { recursive: true, force: true });
  rmSync(answers, { force: true });
}
