// A KestraSend file sent from the composer of the real window and opened from its bubble, each
// against curl and OpenSSL moving, sealing and opening the same bytes through the same proxy to the
// same stand-in in the same run, with the longest block of the page thread and the memory the whole
// app took. Runs three times and prints medians and ranges.
import { execFile } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { By, until } from "selenium-webdriver";
import { launchApp } from "../tests/e2e/app-harness";
import { startCoreForwarder } from "../tests/e2e/coreForwarder";
import { fill } from "../tests/e2e/sameBytes";
import { coreCall, cryptoPeer } from "../tests/e2e/cryptoPeer";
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

const sizeBytes = benchSize("KV_BENCH_KESTRASEND_MIB", 200, 1) * 1024 * 1024;
const run = promisify(execFile);

async function once(index: number): Promise<StepRow[]> {
  const core = await startStandIn();
  const forwarder = await startCoreForwarder(core.url);
  const proxy = `127.0.0.1:${forwarder.port}`;
  const folder = mkdtempSync(join(tmpdir(), "kv-kestrasend-bench-"));
  const app = await launchApp({
    // a failed step leaves its alert open, so that its text can be read
    capabilities: { proxy: { proxyType: "manual", httpProxy: proxy }, unhandledPromptBehavior: "ignore" },
  });
  const memory = await sampleWindowMemory(app);
  try {
    await app.driver.manage().setTimeouts({ script: 900_000 });
    const email = await firstRun(app, core.url);
    const token = await accountToken(core.url, email);
    const nodeId = JSON.parse(String((await app.invoke("secure_store_get", { key: "node_identity" })).value)).id;
    const peer = await cryptoPeer(core.url, token);

    await (await waitFor(app, "[data-testid=tab-mesh]")).click();
    await (
      await app.driver.wait(until.elementLocated(By.css(`[data-testid=peer-entry-${peer.nodeId}]`)), 60_000)
    ).click();
    // chosen from disk, as a user does: the page gets a file it reads from there
    const plain = join(folder, "bench.bin");
    writeFileSync(plain, fill(sizeBytes));
    const chooser = await waitFor(app, "[data-testid=file-chooser]");

    const send = await measureStep(app, memory, async () => {
      await chooser.sendKeys(plain);
      await pageUntil(app, `document.querySelector("[data-testid=file-name]")`);
    });
    const open = await measureStep(app, memory, async () => {
      await app.driver.executeScript(`document.querySelector("[data-testid=file-name]").click();`);
      await pageUntil(app, `document.querySelector("[data-testid=preview-export]")`);
    });

    // The reference: the same file sealed and encoded as the wire format needs, posted and fetched
    // by curl through the same proxy, and opened again by OpenSSL.
    const page = await coreCall(
      core.url,
      "GET",
      `/api/mesh/messages?node_id=${nodeId}&peer_node_id=${peer.nodeId}&limit=1`,
      undefined,
      token,
    );
    const messageUrl = `${core.url}/api/mesh/messages/${page.messages[0].id}?node_id=${nodeId}`;
    const fetched = join(folder, "message.json");
    const curl = (...args: string[]) =>
      run("curl", ["-sS", "--fail", "-x", `http://${proxy}`, "-H", `Authorization: Bearer ${token}`, ...args], {
        maxBuffer: 1 << 20,
      });
    const body = join(folder, "send.json");
    const encoded = join(folder, "sealed.b64");
    // the posted body is the stored message's own members
    const fetchedOnce = await timedReference("send", async () => {
      await curl("-o", fetched, messageUrl);
      const answer = readFileSync(fetched);
      writeFileSync(body, answer.subarray(answer.indexOf("{", 1), answer.lastIndexOf("}")));
    });
    const curlSend =
      fetchedOnce === null
        ? null
        : await timedReference("send", async () => {
            await referenceSeal(folder, plain, encoded);
            await curl(
              "-X",
              "POST",
              "-H",
              "Content-Type: application/json",
              "--data-binary",
              `@${body}`,
              `${core.url}/api/mesh/send`,
            );
          });
    const curlOpen =
      curlSend === null
        ? null
        : await timedReference("open", async () => {
            await curl("-o", fetched, messageUrl);
            await referenceOpen(folder, encoded);
          });
    if (index === 0) {
      await checkLimitRefusal(app, core.url, {
        chooser: "[data-testid=file-chooser]",
        path: "/api/mesh/send",
        sentBytes: sizeBytes,
      });
    }
    return [
      ["send", send, curlSend],
      ["open", open, curlOpen],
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
  `KestraSend file of ${sizeBytes / 1024 / 1024} MiB in the real window against curl + OpenSSL on the same bytes`,
  sizeBytes,
  "curl + OpenSSL ms",
  await repeated(benchRuns, once),
);
