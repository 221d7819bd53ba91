// A document uploaded, opened and exported in the real window, each against curl and OpenSSL
// moving and opening the same bytes to the same stand-in in the same run, with the longest block of
// the page thread and the memory the whole app took. Runs three times and prints medians and ranges.
import { createHash } from "node:crypto";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { copyFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { launchApp } from "../tests/e2e/app-harness";
import { startCoreForwarder } from "../tests/e2e/coreForwarder";
import { fill } from "../tests/e2e/sameBytes";
import { startStandIn } from "../tests/e2e/webHarness";
import { accountToken } from "../tests/e2e/windowAccount";
import { firstRun, waitFor } from "../tests/e2e/windowSteps";
import { benchRuns, benchSize, repeated } from "./figures";
import { checkLimitRefusal } from "./limitRefusal";
import {
  measureStep,
  pageUntil,
  printSteps,
  referenceOpen,
  referenceSeal,
  sampleWindowMemory,
  type StepRow,
  timedReference,
} from "./windowMeasure";

const sizeBytes = benchSize("KV_BENCH_VAULT_MIB", 200, 1) * 1024 * 1024;
const run = promisify(execFile);
const mib = (bytes: number) => (bytes / 1024 / 1024).toFixed(0);

async function once(index: number): Promise<StepRow[]> {
  const core = await startStandIn();
  const forwarder = await startCoreForwarder(core.url);
  const folder = mkdtempSync(join(tmpdir(), "kv-vault-bench-"));
  const answers = join(folder, "answers");
  const exported = join(folder, "exported.bin");
  const app = await launchApp({
    capabilities: { proxy: { proxyType: "manual", httpProxy: `127.0.0.1:${forwarder.port}` } },
    env: { KV_TEST_SAVE_ANSWERS: answers },
  });
  const memory = await sampleWindowMemory(app);
  try {
    await app.driver.manage().setTimeouts({ script: 900_000 });
    const email = await firstRun(app, core.url);
    await (await waitFor(app, "[data-testid=tab-documents]")).click();
    // chosen from disk, as a user does
    const plain = join(folder, "plain.bin");
    const bytes = fill(sizeBytes);
    writeFileSync(plain, bytes);
    const chooser = await waitFor(app, "[data-testid=vault-file-input]");

    const upload = await measureStep(app, memory, async () => {
      await chooser.sendKeys(plain);
      await pageUntil(
        app,
        `document.querySelector("[data-testid=vault-doc-row]") && !document.querySelector("[data-testid=vault-import]").disabled`,
      );
    });
    const open = await measureStep(app, memory, async () => {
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
    const exportRun = await measureStep(app, memory, async () => {
      await app.driver.executeScript(`document.querySelector("[data-testid=details-export]").click();`);
      while (!existsSync(exported) || statSync(exported).size < sizeBytes) await new Promise((r) => setTimeout(r, 20));
    });
    const digest = createHash("sha256").update(bytes).digest("hex");
    if (createHash("sha256").update(readFileSync(exported)).digest("hex") !== digest) throw new Error("export differs");

    if (index === 0) {
      await checkLimitRefusal(app, core.url, {
        chooser: "[data-testid=vault-file-input]",
        path: "/api/documents/encrypt-for-node",
        sentBytes: sizeBytes,
      });
    }

    // The reference: curl moving the same bytes to the same service through the same proxy as the
    // window's requests, OpenSSL opening them. The upload sends the file as it is, as the window does.
    const token = await accountToken(core.url, email);
    const nodeId = JSON.parse(String((await app.invoke("secure_store_get", { key: "node_identity" })).value)).id;
    const curl = (...args: string[]) =>
      run(
        "curl",
        ["-sS", "--fail", "-x", `http://127.0.0.1:${forwarder.port}`, "-H", `Authorization: Bearer ${token}`, ...args],
        { maxBuffer: 1 << 20 },
      );
    let documentId = "";
    const curlUpload = await timedReference("upload", async () => {
      const answer = await curl(
        "-F",
        `file=@${plain};filename=ref.bin`,
        `${core.url}/api/documents/encrypt-for-node?node_id=${encodeURIComponent(nodeId)}`,
      );
      documentId = JSON.parse(answer.stdout).document.id;
    });
    // the envelope carries the file's base64 sealed and encoded again; opening undoes all of it
    const encoded = join(folder, "sealed.b64");
    const envelopeUrl = `${core.url}/api/documents/${documentId}/download-kvale`;
    const sealed = documentId !== "" && (await timedReference("open", () => referenceSeal(folder, plain, encoded)));
    const curlOpen = !sealed
      ? null
      : await timedReference("open", async () => {
          await curl("-o", join(folder, "envelope.json"), envelopeUrl);
          await referenceOpen(folder, encoded);
        });
    const curlExport = !sealed
      ? null
      : await timedReference("export", async () => {
          await curl("-o", join(folder, "envelope.json"), envelopeUrl);
          await copyFile(await referenceOpen(folder, encoded), join(folder, "reference-export.bin"));
        });
    return [
      ["upload", upload, curlUpload],
      ["open", open, curlOpen],
      ["export", exportRun, curlExport],
    ];
  } finally {
    memory.stop();
    await app.close();
    await forwarder.close();
    core.stop();
    rmSync(folder, { recursive: true, force: true });
  }
}

printSteps(
  `Document of ${mib(sizeBytes)} MiB in the real window against curl + OpenSSL on the same bytes`,
  sizeBytes,
  "curl (+ OpenSSL) ms",
  await repeated(benchRuns, once),
);
