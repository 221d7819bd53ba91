// Sending and fetching a 200 MiB KestraSend message and a 200 MiB document
// through the stand-in core service on loopback, by the client's request
// functions and by curl moving the same bytes to the same service in the same
// run. Target: the client within 4x of curl.
import { generations } from "../web/foundation/generations";
import { execFile, spawn } from "node:child_process";
import { randomFillSync } from "node:crypto";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { get } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import "fake-indexeddb/auto";
import "./nodeClient";
import { benchSize, loadAverage, ratio, spreadText, whyNot } from "./figures";

const fileBytes = benchSize("KV_BENCH_MIB", 200, 1) * 1024 * 1024;
const rounds = benchSize("KV_BENCH_ROUNDS", 2, 1);
const run = promisify(execFile);

class MemoryStorage {
  private readonly items = new Map<string, string>();
  getItem = (key: string) => this.items.get(key) ?? null;
  setItem = (key: string, value: string) => void this.items.set(key, String(value));
  removeItem = (key: string) => void this.items.delete(key);
}
const storages = { ana: new MemoryStorage(), bea: new MemoryStorage() };
Object.assign(globalThis, { localStorage: storages.ana });

// The stand-in runs in its own process, as it would beside the app.
async function startService(): Promise<{ url: string; stop: () => void }> {
  const child = spawn("npx", ["tsx", "tools/core-service/main.ts", "--test-controls"], {
    env: { ...process.env, PORT: "0", NODE_OPTIONS: "--max-old-space-size=8192" },
    stdio: ["ignore", "pipe", "inherit"],
    // its own process group, so that stopping it also stops the node process npx starts
    detached: true,
  });
  const url = await new Promise<string>((resolve, reject) => {
    child.once("exit", (code) => reject(new Error(`core service ended with ${code}`)));
    child.stdout.on("data", (chunk: Buffer) => {
      const match = /listening on (http:\/\/\S+)/.exec(chunk.toString());
      if (match) resolve(match[1]);
    });
  });
  return { url, stop: () => process.kill(-(child.pid as number), "SIGTERM") };
}

function bareGet(url: string, token: string): Promise<number> {
  return new Promise((resolve, reject) => {
    get(url, { headers: { Authorization: `Bearer ${token}` } }, (response) => {
      let size = 0;
      response.on("data", (chunk: Buffer) => (size += chunk.length));
      response.on("end", () => resolve(size));
    }).on("error", reject);
  });
}

const service = await startService();
const { coreClient, setAuthToken } = await import("../web/foundation/coreClient");
const account = await import("../web/requests/account");
const contacts = await import("../web/requests/contacts");
const { enrollNode } = await import("../web/requests/enrolment");
const mesh = await import("../web/requests/mesh");
const documents = await import("../web/requests/documents");
const { kestraSendContent } = await import("../web/requests/messagePayloads");
const { jsonBlob } = await import("../web/foundation/http/jsonBody");
const { cryptoVault } = await import("../web/crypto");
coreClient.defaults.baseURL = service.url;

const folder = mkdtempSync(join(tmpdir(), "kv-transfer-"));
try {
  async function user(name: "ana" | "bea") {
    Object.assign(globalThis, { localStorage: storages[name] });
    const email = `${name}@example.org`;
    await account.registerAccount(generations.ticket(), "Bench", name, email, name, "bench password 1");
    const session = await account.login(generations.ticket(), email, "bench password 1");
    await account.requestEnrollToken(generations.ticket());
    const enrol = await fetch(`${service.url}/__test/enroll-token?email=${encodeURIComponent(email)}`);
    const node = await enrollNode(
      generations.ticket(),
      (await enrol.json()).token,
      `${name}-pc`,
      email,
      session.user.id ?? "",
    );
    return { name, token: session.accessToken, node };
  }
  const bea = await user("bea");
  const ana = await user("ana");
  await contacts.sendFriendRequest(generations.ticket(), "bea");
  setAuthToken(bea.token);
  await contacts.acceptFriendRequest(
    generations.ticket(),
    (await contacts.fetchFriends(generations.ticket())).incoming_requests[0].friendship_id,
  );
  setAuthToken(ana.token);
  Object.assign(globalThis, { localStorage: storages.ana });
  const peer = (await mesh.listMeshPeers(generations.ticket(), ana.node.id))[0];

  const bytes = new Uint8Array(fileBytes);
  randomFillSync(bytes);
  const file = new File([bytes], "archivio.bin", { type: "application/octet-stream" });
  const filePath = join(folder, "archivio.bin");
  writeFileSync(filePath, bytes);

  // without curl the client's figures are still measured, and each reference says why it is missing
  const curlMissing = await run("curl", ["--version"]).then(
    () => "",
    (error) => whyNot(error),
  );
  if (curlMissing) console.log(`  the curl reference could not run: ${curlMissing}`);
  const curl = async (...args: string[]) =>
    (
      await run("curl", ["-sS", "--fail-with-body", "-H", `Authorization: Bearer ${ana.token}`, ...args], {
        maxBuffer: 1 << 20,
        encoding: "utf8",
      })
    ).stdout;
  const timed = async <T>(work: () => Promise<T>): Promise<[number, T]> => {
    const start = performance.now();
    const result = await work();
    return [performance.now() - start, result];
  };

  // The KestraSend body is built once; the figures below are the transfers.
  const start = performance.now();
  const { plaintext, metadata } = kestraSendContent(file);
  const payload = await cryptoVault.encryptMeshPayload(ana.node.id, peer.node_id, peer.kem_public_key, plaintext);
  const body = {
    sender_node_id: ana.node.id,
    recipient_node_id: peer.node_id,
    message_type: "kestrasend",
    metadata,
    ...payload,
  };
  const encryptMs = performance.now() - start;
  const bodyPath = join(folder, "send.json");
  writeFileSync(bodyPath, new Uint8Array(await jsonBlob(body).arrayBuffer()));

  const best = {
    send: [Infinity, Infinity],
    fetch: [Infinity, Infinity],
    upload: [Infinity, Infinity],
    open: [Infinity, Infinity],
    bare: [Infinity, Infinity],
  };
  const keep = (name: keyof typeof best, side: 0 | 1, ms: number) =>
    (best[name][side] = Math.min(best[name][side], ms));
  for (let round = 0; round < rounds; round += 1) {
    const [sendMs, sent] = await timed(() => mesh.postDirectMessage(generations.ticket(), body));
    keep("send", 0, sendMs);
    const [fetchMs, fetched] = await timed(() => mesh.fetchMeshMessage(generations.ticket(), sent.id, ana.node.id));
    if (fetched.ciphertext?.length !== payload.ciphertext.size) throw new Error("fetched message differs");
    keep("fetch", 0, fetchMs);
    await mesh.deleteMeshMessage(generations.ticket(), sent.id, ana.node.id);

    const [uploadMs, uploaded] = await timed(() => documents.uploadDocument(generations.ticket(), ana.node.id, file));
    keep("upload", 0, uploadMs);
    const [openMs, envelope] = await timed(() => documents.downloadEnvelope(generations.ticket(), uploaded.id));
    if ((envelope.metadata as { size: number }).size !== fileBytes) throw new Error("envelope differs");
    keep("open", 0, openMs);
    // Node's own HTTP client receiving the same envelope with no parsing: the floor under any client in Node.
    keep(
      "bare",
      0,
      (await timed(() => bareGet(`${service.url}/api/documents/${uploaded.id}/download-kvale`, ana.token)))[0],
    );
    await documents.deleteDocument(generations.ticket(), uploaded.id);
    if (curlMissing) continue;

    const [curlSendMs, curlSent] = await timed(() =>
      curl(
        "-X",
        "POST",
        "-H",
        "Content-Type: application/json",
        "--data-binary",
        `@${bodyPath}`,
        `${service.url}/api/mesh/send`,
      ),
    );
    keep("send", 1, curlSendMs);
    const curlId = JSON.parse(curlSent).message.id;
    const messageUrl = `${service.url}/api/mesh/messages/${curlId}?node_id=${ana.node.id}`;
    keep("fetch", 1, (await timed(() => curl("-o", "/dev/null", messageUrl)))[0]);
    await mesh.deleteMeshMessage(generations.ticket(), curlId, ana.node.id);

    const uploadUrl = `${service.url}/api/documents/encrypt-for-node?node_id=${ana.node.id}`;
    const [curlUploadMs, curlUploaded] = await timed(() =>
      curl("-F", `file=@${filePath};type=application/octet-stream`, uploadUrl),
    );
    keep("upload", 1, curlUploadMs);
    const documentId = JSON.parse(curlUploaded).document.id;
    keep(
      "open",
      1,
      (await timed(() => curl("-o", "/dev/null", `${service.url}/api/documents/${documentId}/download-kvale`)))[0],
    );
    keep("bare", 1, best.open[1]);
    await documents.deleteDocument(generations.ticket(), documentId);
  }

  const mib = (n: number) => (n / 1024 / 1024).toFixed(0);
  console.log(
    `${mib(fileBytes)} MiB over loopback through the stand-in core service, best of ${rounds} rounds; ${loadAverage()}`,
  );
  console.log(
    `  KestraSend body ${mib(await jsonBlob(body).size)} MiB of JSON (built once in ${encryptMs.toFixed(0)} ms, not timed below)`,
  );
  const rows: [string, keyof typeof best][] = [
    ["KestraSend send (postDirectMessage)", "send"],
    ["KestraSend fetch (fetchMeshMessage)", "fetch"],
    ["document upload (uploadDocument)", "upload"],
    ["document envelope (downloadEnvelope)", "open"],
    ["document envelope (bare node:http get)", "bare"],
  ];
  for (const [label, key] of rows) {
    const [client, reference] = best[key];
    const figure = (ms: number) => spreadText([ms], 0, "could not run").padStart(6);
    console.log(
      `  ${label.padEnd(38)} client ${figure(client)} ms  curl ${figure(reference)} ms  ratio ${spreadText([ratio(client, reference)], 2)}x`,
    );
  }
  console.log("  target: each client ratio within 4x (the bare row shows what Node's HTTP client alone costs)");
} finally {
  rmSync(folder, { recursive: true, force: true });
  service.stop();
}
