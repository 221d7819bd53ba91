// A KestraSend file sent from the composer of the real window and opened from its bubble, each
// against curl and OpenSSL moving, sealing and opening the same bytes through the same proxy to the
// same stand-in in the same run, with the longest block of the page thread and the memory taken.
import { execFile, execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { ml_dsa65 } from "@noble/post-quantum/ml-dsa.js";
import { ml_kem768 } from "@noble/post-quantum/ml-kem.js";
import { launchApp } from "../tests/e2e/app-harness";
import { startCoreForwarder } from "../tests/e2e/coreForwarder";
import { startStandIn } from "../tests/e2e/webHarness";
import { accountToken, enrolInWindow, waitFor } from "../tests/e2e/windowAccount";
import { measureStep, pageUntil, printSteps } from "./windowMeasure";

const sizeBytes = Number(process.env.KV_BENCH_KESTRASEND_MIB ?? 200) * 1024 * 1024;
const run = promisify(execFile);
const password = "correct-horse-9";

// The same pseudo-random bytes in Node and in the page (xorshift32), so that nothing large crosses WebDriver.
const fillSource = `(size) => {
  const words = new Uint32Array(Math.ceil(size / 4));
  let x = 2463534242;
  for (let i = 0; i < words.length; i++) { x ^= x << 13; x ^= x >>> 17; x ^= x << 5; words[i] = x >>> 0; }
  return new Uint8Array(words.buffer, 0, size);
}`;
const fill = (0, eval)(fillSource) as (size: number) => Uint8Array;

async function call(url: string, method: string, body?: unknown, token?: string) {
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  if (token) headers.Authorization = `Bearer ${token}`;
  const answer = await fetch(url, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  return answer.json();
}

/** A second account with a node of its own, enrolled over HTTP with fresh keys: the file's recipient. */
async function peerNode(coreUrl: string) {
  const nickname = `peer${Date.now() % 100000}`;
  const email = `${nickname}@example.org`;
  await call(`${coreUrl}/api/auth/register`, "POST", {
    first_name: "Pia",
    last_name: "Test",
    email,
    nickname,
    password,
  });
  const token = await accountToken(coreUrl, email);
  await call(`${coreUrl}/api/auth/request-enroll-token`, "POST", undefined, token);
  const issued = await call(`${coreUrl}/__test/enroll-token?email=${encodeURIComponent(email)}`, "GET");
  const node = await call(
    `${coreUrl}/api/node-enrollment/enroll`,
    "POST",
    {
      token: issued.token,
      hostname: "peer desk",
      kem_public_key: Buffer.from(ml_kem768.keygen().publicKey).toString("base64"),
      kem_algorithm: "ML-KEM-768",
      kv_public_key: Buffer.from(ml_dsa65.keygen().publicKey).toString("base64"),
      kv_algorithm: "ML-DSA-65",
    },
    token,
  );
  return { nickname, token, nodeId: node.node_id as string };
}

const core = await startStandIn();
const forwarder = await startCoreForwarder(core.url);
const proxy = `127.0.0.1:${forwarder.port}`;
const folder = mkdtempSync(join(tmpdir(), "kv-kestrasend-bench-"));
const app = await launchApp({ capabilities: { proxy: { proxyType: "manual", httpProxy: proxy } } });
try {
  await app.driver.manage().setTimeouts({ script: 900_000 });
  const email = await enrolInWindow(app, core.url, "bench");
  const token = await accountToken(core.url, email);
  const nodeId = JSON.parse(String((await app.invoke("secure_store_get", { key: "node_identity" })).value)).id;
  const peer = await peerNode(core.url);
  const request = await call(`${core.url}/api/friends/request`, "POST", { nickname: peer.nickname }, token);
  await call(`${core.url}/api/friends/${request.friendship_id}/accept`, "POST", undefined, peer.token);
  const appPid = Number(execFileSync("xdotool", ["getwindowpid", app.windowId()]).toString().trim());

  await (await waitFor(app, "[data-testid=tab-mesh]")).click();
  await (await waitFor(app, `[data-testid=peer-entry-${peer.nodeId}]`, 60_000)).click();
  await waitFor(app, "[data-testid=file-chooser]");
  await app.driver.executeScript(
    `window.__kvBenchFile = new File([(${fillSource})(arguments[0])], "bench.bin", { type: "application/octet-stream" });`,
    sizeBytes,
  );

  const send = await measureStep(app, appPid, async () => {
    await app.driver.executeScript(
      `const input = document.querySelector("[data-testid=file-chooser]");
       const transfer = new DataTransfer();
       transfer.items.add(window.__kvBenchFile);
       input.files = transfer.files;
       input.dispatchEvent(new Event("change", { bubbles: true }));`,
    );
    await pageUntil(app, `document.querySelector("[data-testid=file-name]")`);
  });
  const open = await measureStep(app, appPid, async () => {
    await app.driver.executeScript(`document.querySelector("[data-testid=file-name]").click();`);
    await pageUntil(app, `document.querySelector("[data-testid=preview-export]")`);
  });

  // The reference: the same file sealed and encoded as the wire format needs, posted and fetched
  // by curl through the same proxy, and opened again by OpenSSL.
  const plain = join(folder, "plain.bin");
  writeFileSync(plain, fill(sizeBytes));
  const page = await call(
    `${core.url}/api/mesh/messages?node_id=${nodeId}&peer_node_id=${peer.nodeId}&limit=1`,
    "GET",
    undefined,
    token,
  );
  const messageUrl = `${core.url}/api/mesh/messages/${page.messages[0].id}?node_id=${nodeId}`;
  const fetched = join(folder, "message.json");
  const curl = (...args: string[]) =>
    run("curl", ["-sS", "--fail", "-x", `http://${proxy}`, "-H", `Authorization: Bearer ${token}`, ...args], {
      maxBuffer: 1 << 20,
    });
  await curl("-o", fetched, messageUrl);
  // the posted body is the stored message's own members
  const answer = readFileSync(fetched);
  const body = join(folder, "send.json");
  writeFileSync(body, answer.subarray(answer.indexOf("{", 1), answer.lastIndexOf("}")));
  const key = "00".repeat(32);
  const iv = "00".repeat(16);
  const timed = async (work: () => Promise<unknown>) => {
    const start = performance.now();
    await work();
    return performance.now() - start;
  };
  const sealed = join(folder, "sealed.bin");
  const encoded = join(folder, "sealed.b64");
  const curlSend = await timed(async () => {
    await run("openssl", ["base64", "-A", "-in", plain, "-out", join(folder, "plain.b64")]);
    await run("openssl", [
      "enc",
      "-aes-256-ctr",
      "-K",
      key,
      "-iv",
      iv,
      "-in",
      join(folder, "plain.b64"),
      "-out",
      sealed,
    ]);
    await run("openssl", ["base64", "-A", "-in", sealed, "-out", encoded]);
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
  const curlOpen = await timed(async () => {
    await curl("-o", fetched, messageUrl);
    await run("openssl", ["base64", "-d", "-A", "-in", encoded, "-out", sealed]);
    await run("openssl", [
      "enc",
      "-d",
      "-aes-256-ctr",
      "-K",
      key,
      "-iv",
      iv,
      "-in",
      sealed,
      "-out",
      join(folder, "plain.b64"),
    ]);
    await run("openssl", ["base64", "-d", "-A", "-in", join(folder, "plain.b64"), "-out", join(folder, "opened.bin")]);
    await run("openssl", ["dgst", "-sha256", join(folder, "opened.bin")]);
  });
  printSteps(
    `KestraSend file of ${sizeBytes / 1024 / 1024} MiB in the real window against curl + OpenSSL on the same bytes`,
    sizeBytes,
    [
      ["send", send, curlSend],
      ["open", open, curlOpen],
    ],
  );
} finally {
  await app.close();
  await forwarder.close();
  core.stop();
  rmSync(folder, { recursive: true, force: true });
}
