// Node enrolment with one-use tokens, proof of key possession through signed
// challenges, and heartbeats.
import { randomBytes } from "node:crypto";
import { HttpError, objectBody, requiredText, type Route } from "../http";
import { base64Text, boundedText, invalid, maxLabelLength } from "../fields";
import { type NodeEntry, recordsOf } from "../records";
import { kemKeyBytes, signingKeyBytes, verifiesText } from "../signatures";

const challengeLifetimeMs = 5 * 60 * 1000;
// Desktops of one person, with room for reinstalls; every node of an account is in every contact's peer list.
export const maxNodesPerAccount = 20;

function publicKeys(fields: Record<string, unknown>) {
  if (fields.kv_algorithm !== "ML-DSA-65") throw invalid("kv_algorithm");
  if (fields.kem_algorithm !== "ML-KEM-768") throw invalid("kem_algorithm");
  return {
    kvPublicKey: base64Text(fields, "kv_public_key", signingKeyBytes),
    kemPublicKey: base64Text(fields, "kem_public_key", kemKeyBytes),
  };
}

/** An optional descriptive text of the node: absent or not a text counts as empty. */
function nodeLabel(fields: Record<string, unknown>, field: string): string {
  const value = fields[field];
  return typeof value === "string" ? boundedText(value, field, maxLabelLength) : "";
}

function keysMatch(node: NodeEntry, keys: { kvPublicKey: string; kemPublicKey: string }): boolean {
  return node.kvPublicKey === keys.kvPublicKey && node.kemPublicKey === keys.kemPublicKey;
}

export const nodeRoutes: Route[] = [
  {
    method: "POST",
    path: "/api/node-enrollment/enroll",
    auth: true,
    handle: ({ state, user, body }) => {
      const records = recordsOf(state);
      const fields = objectBody(body);
      const token = requiredText(fields, "token").trim();
      const hostname = boundedText(requiredText(fields, "hostname").trim(), "hostname", maxLabelLength);
      const keys = publicKeys(fields);
      const entry = state.enrollTokens.get(token);
      if (!entry || entry.userId !== user.id || entry.expiresAt <= Date.now()) {
        throw new HttpError(400, "Token di attivazione non valido o scaduto.");
      }
      if (records.nodes.count("owner_id = ?", user.id) >= maxNodesPerAccount) {
        throw new HttpError(409, `Limite raggiunto: un account ha al massimo ${maxNodesPerAccount} nodi.`);
      }
      state.enrollTokens.delete(token);
      const enrolledAt = records.nextTime();
      const node: NodeEntry = {
        id: records.newId(),
        ownerId: user.id,
        name: hostname,
        hostname,
        osName: nodeLabel(fields, "os_name"),
        osVersion: nodeLabel(fields, "os_version"),
        agentVersion: nodeLabel(fields, "agent_version"),
        ...keys,
        trustStatus: "pending",
        enrolledAt,
        lastSeenAt: Date.now(),
        tunnelIp: records.nextTunnelIp(),
      };
      records.nodes.set(node.id, node);
      return {
        status: 201,
        body: {
          node_id: node.id,
          name: node.name,
          hostname: node.hostname,
          trust_status: node.trustStatus,
          owner_email: user.email,
          enrolled_at: enrolledAt,
        },
      };
    },
  },
  {
    method: "POST",
    path: "/api/node-enrollment/challenge",
    auth: true,
    handle: ({ state, user, body }) => {
      const records = recordsOf(state);
      const fields = objectBody(body);
      const node = records.ownNode(user, fields.node_id);
      const keys = publicKeys(fields);
      const challenge = {
        id: records.newId(),
        nodeId: node.id,
        message: `KESTRAVALE-NODE-PROOF|node=${node.id}|nonce=${randomBytes(24).toString("hex")}`,
        ...keys,
        expiresAt: Date.now() + challengeLifetimeMs,
      };
      records.challenges.issue(challenge);
      return { status: 201, body: { challenge_id: challenge.id, message: challenge.message } };
    },
  },
  {
    method: "POST",
    path: "/api/node-enrollment/challenge/verify",
    auth: true,
    handle: ({ state, user, body }) => {
      const records = recordsOf(state);
      const fields = objectBody(body);
      const node = records.ownNode(user, fields.node_id);
      const challengeId = requiredText(fields, "challenge_id");
      const signature = base64Text(fields, "signature");
      const challenge = records.challenges.get(challengeId);
      if (!challenge || challenge.nodeId !== node.id || challenge.expiresAt <= Date.now()) {
        throw new HttpError(404, "Sfida non trovata o scaduta.");
      }
      // One answer per challenge, right or wrong.
      records.challenges.delete(challenge);
      if (!verifiesText(signature, challenge.message, challenge.kvPublicKey)) {
        throw new HttpError(400, "Firma ML-DSA-65 della sfida non valida.");
      }
      // The keys the node proved it holds become its registered keys.
      node.kvPublicKey = challenge.kvPublicKey;
      node.kemPublicKey = challenge.kemPublicKey;
      node.trustStatus = "verified";
      node.lastSeenAt = Date.now();
      records.nodes.set(node.id, node);
      return { body: { node_id: node.id, trust_status: node.trustStatus } };
    },
  },
  {
    method: "POST",
    path: "/api/node-enrollment/heartbeat",
    auth: true,
    handle: ({ state, user, body }) => {
      const records = recordsOf(state);
      const fields = objectBody(body);
      const node = records.ownNode(user, fields.node_id);
      const keys = publicKeys(fields);
      node.lastSeenAt = Date.now();
      if (typeof fields.agent_version === "string") node.agentVersion = nodeLabel(fields, "agent_version");
      records.nodes.set(node.id, node);
      return {
        body: {
          node_id: node.id,
          trust_status: keysMatch(node, keys) ? node.trustStatus : "pending",
          kem_public_key_present: node.kemPublicKey === keys.kemPublicKey,
          last_seen_at: new Date(node.lastSeenAt).toISOString(),
        },
      };
    },
  },
];
