// Node enrolment, the proof that this node holds its keys, and the heartbeat.
import { coreBaseUrl, coreClient } from "../foundation/coreClient";
import { otherwise, type Ticket } from "../foundation/generations";
import type { NodeRecord } from "../foundation/records";
import * as v from "valibot";
import { flag, optionalId, recordOf, type Shape, text } from "../foundation/http/shapes";
import { cryptoVault } from "../crypto";

export const agentVersion = "1.2.0-desktop";

export interface DeviceDefaults {
  osName: string;
  osVersion: string;
  hostname: string;
}

export interface HeartbeatResponse {
  trust_status?: string;
  kem_public_key_present?: boolean;
}

const heartbeatAnswer: Shape<HeartbeatResponse> = v.looseObject({ trust_status: text, kem_public_key_present: flag });
const challengeAnswer = v.looseObject({ challenge_id: optionalId, message: text });
const trustAnswer = v.looseObject({ trust_status: text });
const enrolmentAnswer = v.looseObject({
  node_id: optionalId,
  name: text,
  hostname: text,
  trust_status: text,
  owner_email: text,
});

const deviceRows: [string, DeviceDefaults][] = [
  ["Mac", { osName: "macos", osVersion: "macOS Desktop", hostname: "Kestravale-Mac" }],
  ["Win", { osName: "windows", osVersion: "Windows Desktop", hostname: "Kestravale-Win" }],
  ["CrOS", { osName: "chromeos", osVersion: "ChromeOS", hostname: "Kestravale-Chromebook" }],
];
const otherDevice: DeviceDefaults = { osName: "linux", osVersion: "Linux Desktop", hostname: "Kestravale-Linux" };

export function deviceDefaults(): DeviceDefaults {
  const userAgent = globalThis.navigator?.userAgent ?? "";
  const row = deviceRows.find(([marker]) => userAgent.includes(marker));
  return { ...(row ? row[1] : otherDevice) };
}

async function nodePublicKeys(ticket: Ticket) {
  const identity = await ticket.keep(cryptoVault.generateDeviceIdentity());
  return {
    kv_public_key: identity.publicSigningKey,
    kv_algorithm: "ML-DSA-65",
    kem_public_key: identity.publicKemKey,
    kem_algorithm: "ML-KEM-768",
  };
}

async function provedNodeKey(ticket: Ticket, nodeId: string): Promise<boolean> {
  const keys = await nodePublicKeys(ticket);
  const sent = { kvTicket: ticket };
  const asked = (await coreClient.post("/api/node-enrollment/challenge", { node_id: nodeId, ...keys }, sent)).data;
  const challenge = recordOf(challengeAnswer, asked);
  const signature = await ticket.keep(cryptoVault.signNodeChallenge(challenge?.message ?? ""));
  const body = { node_id: nodeId, challenge_id: challenge?.challenge_id, signature };
  const answer = (await coreClient.post("/api/node-enrollment/challenge/verify", body, sent)).data;
  return recordOf(trustAnswer, answer)?.trust_status === "verified";
}

/** Proves possession of the node's private keys; a failure answers false, work overtaken rejects `Superseded`. */
export function proveNodeKey(ticket: Ticket, nodeId: string): Promise<boolean> {
  return otherwise(provedNodeKey(ticket, nodeId), () => false);
}

/** Enrols this computer; the caller stores the returned record. */
export async function enrollNode(
  ticket: Ticket,
  token: string,
  computerName: string | undefined,
  ownerEmail: string,
  ownerId: string,
): Promise<NodeRecord> {
  const keys = await nodePublicKeys(ticket);
  const device = deviceDefaults();
  const body = {
    token: token.trim(),
    hostname: computerName?.trim() || device.hostname,
    os_name: device.osName,
    os_version: device.osVersion,
    agent_version: agentVersion,
    ...keys,
  };
  const answer =
    recordOf(
      enrolmentAnswer,
      (await coreClient.post("/api/node-enrollment/enroll", body, { kvTicket: ticket })).data,
    ) ?? {};
  const nodeId = answer.node_id ?? "";
  const proved = await proveNodeKey(ticket, nodeId);
  const now = new Date().toISOString();
  return {
    id: nodeId,
    name: answer.name || answer.hostname || device.hostname,
    trustStatus: proved || answer.trust_status === "verified" ? "verified" : "pending",
    enrolledAt: now,
    lastHeartbeatAt: now,
    coreUrl: coreBaseUrl,
    ownerEmail: answer.owner_email ?? ownerEmail,
    ownerId,
  };
}

/** Reports the node alive; an unverified node or a missing KEM key is proved again. */
export async function sendHeartbeat(ticket: Ticket, nodeId: string): Promise<HeartbeatResponse> {
  const keys = await nodePublicKeys(ticket);
  const device = deviceDefaults();
  const body = {
    node_id: nodeId,
    health: "healthy",
    agent_version: agentVersion,
    ...keys,
    metrics: { platform: device.osName, os_version: device.osVersion, client: "kestravale-desktop" },
  };
  const answer =
    recordOf(
      heartbeatAnswer,
      (await coreClient.post("/api/node-enrollment/heartbeat", body, { kvTicket: ticket })).data,
    ) ?? {};
  if (answer.trust_status !== "verified" || answer.kem_public_key_present !== true) await proveNodeKey(ticket, nodeId);
  return answer;
}
