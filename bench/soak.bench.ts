// A long session against the stand-in core service as `make run` starts it
// (its own process, state file, no test controls): two enrolled nodes that
// poll at the client's intervals and hold one call with a frame every 240 ms
// from each side. Prints the service's resident memory at the start (the
// reference), every minute and at the end, with the end-to-start ratio.
// KV_SOAK_SECONDS (default 3600) and KV_SOAK_CALL_SECONDS (default 600) set
// the length; `make bench` runs a short form. Target: under 200 MB at the end.
import { generations } from "../web/foundation/generations";
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import "fake-indexeddb/auto";
import "./nodeClient";
import { loadAverage } from "./figures";
import type { CallSyncResponse } from "../web/requests/calls";

const seconds = Number(process.env.KV_SOAK_SECONDS ?? 3600);
const callSeconds = Math.min(seconds, Number(process.env.KV_SOAK_CALL_SECONDS ?? 600));
const password = "soak password 1";

class MemoryStorage {
  private readonly items = new Map<string, string>();
  getItem = (key: string) => this.items.get(key) ?? null;
  setItem = (key: string, value: string) => void this.items.set(key, String(value));
  removeItem = (key: string) => void this.items.delete(key);
}
Object.assign(globalThis, { localStorage: new MemoryStorage() });

const folder = mkdtempSync(join(tmpdir(), "kv-soak-"));
const child = spawn(
  process.execPath,
  ["--import", "tsx", "tools/core-service/main.ts", "--state-file", join(folder, "core-service.jsonl")],
  { env: { ...process.env, PORT: "0" }, stdio: ["ignore", "pipe", "inherit"] },
);
const enrolTokens = new Map<string, string>();
const url = await new Promise<string>((resolve, reject) => {
  let seen = "";
  child.once("exit", (code) => reject(new Error(`core service ended with ${code}`)));
  child.stdout.on("data", (chunk: Buffer) => {
    seen += chunk.toString();
    const lines = seen.split("\n");
    seen = lines.pop() ?? "";
    for (const line of lines) {
      const token = /enrolment token for (\S+): (ENR-\S+)/.exec(line);
      if (token) enrolTokens.set(token[1], token[2]);
      const listening = /listening on (http:\/\/\S+)/.exec(line);
      if (listening) resolve(listening[1]);
    }
  });
});

function residentMb(): number {
  const status = readFileSync(`/proc/${child.pid}/status`, "utf8");
  return Number(/VmRSS:\s+(\d+) kB/.exec(status)?.[1] ?? 0) / 1024;
}

const { coreClient, setAuthToken } = await import("../web/foundation/coreClient");
const account = await import("../web/requests/account");
const contacts = await import("../web/requests/contacts");
const { enrollNode, sendHeartbeat } = await import("../web/requests/enrolment");
const mesh = await import("../web/requests/mesh");
const calls = await import("../web/requests/calls");
coreClient.defaults.baseURL = url;

interface SoakNode {
  name: string;
  storage: MemoryStorage;
  token: string;
  nodeId: string;
}

// The shared client carries one token and one storage: its requests run one at a time.
let queue: Promise<unknown> = Promise.resolve();
function asNode<T>(node: SoakNode, work: () => Promise<T>): Promise<T> {
  const next = queue.then(() => {
    Object.assign(globalThis, { localStorage: node.storage });
    setAuthToken(node.token);
    return work();
  });
  queue = next.catch(() => undefined);
  return next;
}

async function newNode(name: string): Promise<SoakNode> {
  const storage = new MemoryStorage();
  Object.assign(globalThis, { localStorage: storage });
  const email = `${name}@example.org`;
  await account.registerAccount(generations.ticket(), "Soak", name, email, name, password);
  const session = await account.login(generations.ticket(), email, password);
  const enrolToken = enrolTokens.get(email);
  if (!enrolToken) throw new Error(`no enrolment token on the console for ${email}`);
  const node = await enrollNode(generations.ticket(), enrolToken, `${name}-pc`, email, session.user.id ?? "");
  return { name, storage, token: session.accessToken, nodeId: node.id };
}

let requests = 0;
let failures = 0;
async function call(node: SoakNode, method: string, path: string, body?: unknown): Promise<unknown> {
  requests += 1;
  const response = await fetch(url + path, {
    method,
    headers: { Authorization: `Bearer ${node.token}`, ...(body ? { "Content-Type": "application/json" } : {}) },
    body: body ? JSON.stringify(body) : undefined,
  });
  if (!response.ok) failures += 1;
  return response.json();
}

const ana = await newNode("ana");
const bea = await newNode("bea");
await asNode(ana, () => contacts.sendFriendRequest(generations.ticket(), "bea"));
await asNode(bea, async () =>
  contacts.acceptFriendRequest(
    generations.ticket(),
    (await contacts.fetchFriends(generations.ticket())).incoming_requests[0].friendship_id as string,
  ),
);
const start = residentMb();
console.log(`service resident memory at start: ${start.toFixed(1)} MB (reference); ${loadAverage()}`);

const timers: ReturnType<typeof setInterval>[] = [];
const every = (ms: number, work: () => Promise<unknown>) =>
  timers.push(setInterval(() => void work().catch(() => (failures += 1)), ms));
for (const [me, peer] of [
  [ana, bea],
  [bea, ana],
] as const) {
  const node = encodeURIComponent(me.nodeId);
  every(6_000, () => call(me, "GET", "/api/documents/list"));
  every(10_000, () => call(me, "GET", "/api/docspace/tree"));
  every(4_000, () => call(me, "GET", `/api/mesh/peers?my_node_id=${node}`));
  every(8_000, () => call(me, "GET", "/api/friends/list"));
  every(3_500, () => call(me, "GET", `/api/mesh/messages?node_id=${node}&peer_node_id=${peer.nodeId}&limit=30`));
  every(5_000, () => call(me, "GET", `/api/mesh/groups?node_id=${node}`));
  every(2_500, () => call(me, "GET", `/api/mesh/calls/active?node_id=${node}`));
  every(15_000, () => asNode(me, () => sendHeartbeat(generations.ticket(), me.nodeId)));
}

const peer = (await asNode(ana, () => mesh.listMeshPeers(generations.ticket(), ana.nodeId)))[0];
const placed = await asNode(ana, () => calls.startCall(generations.ticket(), ana.nodeId, peer));
const { signerKeysOf } = await import("../web/crypto/signatureChecks");
await asNode(bea, async () =>
  calls.answerCall(
    generations.ticket(),
    placed.call,
    bea.nodeId,
    signerKeysOf(await mesh.listMeshPeers(generations.ticket(), bea.nodeId)),
  ),
);
// A 240 ms frame of 8000 Hz 16-bit audio, encrypted: 3,840 bytes and the tag.
const frame = () => ({ nonce: randomBytes(12).toString("base64"), ciphertext: randomBytes(3856).toString("base64") });
const seen = new Map([
  [ana.nodeId, 0],
  [bea.nodeId, 0],
]);
const callTimers = [ana, bea].map((me) =>
  setInterval(async () => {
    const answer = (await call(me, "POST", `/api/mesh/calls/${placed.call.id}/sync`, {
      node_id: me.nodeId,
      after_seq: seen.get(me.nodeId),
      ...frame(),
    }).catch(() => undefined)) as CallSyncResponse | undefined;
    const last = answer?.frames?.at(-1)?.seq;
    if (last !== undefined) seen.set(me.nodeId, last);
  }, 240),
);
setTimeout(() => {
  callTimers.forEach(clearInterval);
  void asNode(ana, () => calls.hangUpCall(generations.ticket(), placed.call.id, ana.nodeId));
  console.log(`call ended after ${callSeconds} s: ${residentMb().toFixed(1)} MB`);
}, callSeconds * 1000);

const minute = setInterval(() => console.log(`  ${residentMb().toFixed(1)} MB after ${requests} requests`), 60_000);
await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
timers.forEach(clearInterval);
clearInterval(minute);
await queue;
const end = residentMb();
console.log(
  `service resident memory after ${seconds} s (${requests} requests, ${failures} failed): ` +
    `${end.toFixed(1)} MB, ${(end / start).toFixed(2)}x the start; target under 200 MB: ${end < 200 ? "met" : "NOT met"}; ` +
    loadAverage(),
);
child.kill("SIGTERM");
await new Promise((resolve) => child.once("exit", resolve));
rmSync(folder, { recursive: true, force: true });
