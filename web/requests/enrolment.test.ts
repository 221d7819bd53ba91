import { generations } from "../foundation/generations";
import { describe, expect, it, vi } from "vitest";
import { requestEnrollToken } from "./account";
import { deviceDefaults, enrollNode, proveNodeKey, sendHeartbeat } from "./enrolment";
import { cryptoVault } from "../crypto";
import { failure, type StandIn, type TestNode, withStandIn } from "./testing/standIn";

let standIn: StandIn;
let ana: TestNode;

withStandIn(async (started) => {
  standIn = started;
  ana = await standIn.newNode("ana");
});

async function enrolmentToken(node: TestNode): Promise<string> {
  await requestEnrollToken(generations.ticket());
  return (await standIn.api.call("GET", `/__test/enroll-token?email=${encodeURIComponent(node.email)}`)).body.token;
}

describe("deviceDefaults", () => {
  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)", "macos", "macOS Desktop", "Kestravale-Mac"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "windows", "Windows Desktop", "Kestravale-Win"],
    ["Mozilla/5.0 (X11; CrOS x86_64 14541.0.0)", "chromeos", "ChromeOS", "Kestravale-Chromebook"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "linux", "Linux Desktop", "Kestravale-Linux"],
  ])("reads %s", (userAgent, osName, osVersion, hostname) => {
    vi.stubGlobal("navigator", { userAgent });
    expect(deviceDefaults()).toEqual({ osName, osVersion, hostname });
    vi.stubGlobal("navigator", undefined);
  });
});

describe("enrollNode", () => {
  it("enrols with the node's public keys, proves them and builds a verified record", async () => {
    expect(ana.node).toMatchObject({ trustStatus: "verified", name: `${ana.nickname}-pc`, ownerEmail: ana.email });
    expect(ana.node.enrolledAt).toBe(ana.node.lastHeartbeatAt);
    const log = await standIn.log();
    const enrol = log.find((entry) => entry.path === "/api/node-enrollment/enroll");
    expect(Object.keys(enrol?.body)).toEqual([
      "token",
      "hostname",
      "os_name",
      "os_version",
      "agent_version",
      "kv_public_key",
      "kv_algorithm",
      "kem_public_key",
      "kem_algorithm",
    ]);
    expect(enrol?.body).toMatchObject({
      agent_version: "1.2.0-desktop",
      kv_algorithm: "ML-DSA-65",
      kem_algorithm: "ML-KEM-768",
    });
    const verify = log.find((entry) => entry.path === "/api/node-enrollment/challenge/verify");
    expect(Object.keys(verify?.body)).toEqual(["node_id", "challenge_id", "signature"]);
    expect(verify?.status).toBe(200);
  });

  it("sends the default host name for an empty computer name and records a failed proof as pending", async () => {
    vi.stubGlobal("navigator", { userAgent: "Mozilla/5.0 (Macintosh)" });
    const token = await enrolmentToken(ana);
    await standIn.inject({ method: "POST", path: "/api/node-enrollment/challenge", status: 500 });
    await standIn.clearLog();
    const record = await enrollNode(generations.ticket(), `  ${token}  `, "   ", ana.email, "owner-1");
    vi.stubGlobal("navigator", undefined);
    const [enrol] = await standIn.log();
    expect(enrol.body).toMatchObject({
      token,
      hostname: "Kestravale-Mac",
      os_name: "macos",
      os_version: "macOS Desktop",
    });
    expect(record).toMatchObject({ name: "Kestravale-Mac", trustStatus: "pending", ownerId: "owner-1" });
  });

  it("hands over a refused token with the service's detail", async () => {
    const error = await failure(enrollNode(generations.ticket(), "ENR-NOPE", "pc", ana.email, "x"));
    expect(error?.response?.status).toBe(400);
    expect(error?.response?.data.detail).toBe("Token di attivazione non valido o scaduto.");
  });
});

describe("proveNodeKey", () => {
  it.each([
    ["the service refuses the challenge", { path: "/api/node-enrollment/challenge", status: 403 }],
    ["the verification fails", { path: "/api/node-enrollment/challenge/verify", status: 400 }],
    ["the service is unavailable", { path: "/api/node-enrollment/challenge", status: 503 }],
  ])("answers false, never throwing, when %s", async (_case, injection) => {
    await standIn.inject(injection);
    await expect(proveNodeKey(generations.ticket(), ana.node.id)).resolves.toBe(false);
  });

  it("answers false for a node of another account and true for its own", async () => {
    const bea = await standIn.newNode("bea");
    standIn.actAs(ana);
    await expect(proveNodeKey(generations.ticket(), bea.node.id)).resolves.toBe(false);
    expect((await standIn.lastRequest()).status).toBe(403);
    await expect(proveNodeKey(generations.ticket(), ana.node.id)).resolves.toBe(true);
  });

  it("meets a service that refuses a wrong signature once and then forgets the challenge", async () => {
    const identity = await cryptoVault.generateDeviceIdentity();
    const call = (path: string, body: object) =>
      standIn.api.call("POST", path, body, { token: ana.session.accessToken });
    const challenge = await call("/api/node-enrollment/challenge", {
      node_id: ana.node.id,
      kv_public_key: identity.publicSigningKey,
      kv_algorithm: "ML-DSA-65",
      kem_public_key: identity.publicKemKey,
      kem_algorithm: "ML-KEM-768",
    });
    expect(challenge.body.message.startsWith("KV-")).toBe(false);
    const forged = { node_id: ana.node.id, challenge_id: challenge.body.challenge_id, signature: "A".repeat(4412) };
    const wrong = await call("/api/node-enrollment/challenge/verify", forged);
    expect([wrong.status, wrong.body.detail]).toEqual([400, "Firma ML-DSA-65 della sfida non valida."]);
    const again = await call("/api/node-enrollment/challenge/verify", forged);
    expect(again.status).toBe(404);
  });
});

describe("sendHeartbeat", () => {
  const answer = (trust_status: string, kem_public_key_present: boolean) => ({
    method: "POST",
    path: "/api/node-enrollment/heartbeat",
    status: 200,
    body: { trust_status, kem_public_key_present },
  });

  it.each([
    ["verified with the KEM key", answer("verified", true), 0],
    ["verified without the KEM key", answer("verified", false), 1],
    ["pending with the KEM key", answer("pending", true), 1],
  ])("re-proves the key when the answer is %s, and returns that answer", async (_case, injection, proofs) => {
    await standIn.inject(injection);
    await standIn.clearLog();
    expect(await sendHeartbeat(generations.ticket(), ana.node.id)).toEqual(injection.body);
    const log = await standIn.log();
    expect(log.filter((entry) => entry.path === "/api/node-enrollment/challenge")).toHaveLength(proofs);
    expect(Object.keys(log[0].body)).toEqual([
      "node_id",
      "health",
      "agent_version",
      "kv_public_key",
      "kv_algorithm",
      "kem_public_key",
      "kem_algorithm",
      "metrics",
    ]);
    expect(log[0].body.metrics).toEqual({
      platform: "linux",
      os_version: "Linux Desktop",
      client: "kestravale-desktop",
    });
  });

  it("gets the real service's verified answer for its own node", async () => {
    expect(await sendHeartbeat(generations.ticket(), ana.node.id)).toMatchObject({
      trust_status: "verified",
      kem_public_key_present: true,
    });
  });

  it.each([
    ["an unknown node", () => "no-such-node", 404],
    ["another account's node", async () => (await standIn.newNode("cai")).node.id, 403],
    ["a malformed request", () => "", 400],
  ])("hands over the status of %s", async (_case, nodeId, status) => {
    const id = await nodeId();
    standIn.actAs(ana);
    const error = await failure(sendHeartbeat(generations.ticket(), id));
    expect(error?.response?.status).toBe(status);
    expect(error?.response?.data.detail).toBeTruthy();
  });
});
