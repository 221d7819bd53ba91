// KestraWard quorum: the requests waiting for a node's vote, and votes signed
// with the node's ML-DSA-65 key over the transcript the service built.
import { createHash, randomBytes } from "node:crypto";
import { HttpError, objectBody, requiredText, type Route } from "../http";
import { base64Text, invalid, plainObject, queryText } from "../fields";
import { type QuorumEntry, recordsOf, type Records } from "../records";
import { verifiesText } from "../signatures";

export type Decision = "approve" | "reject";

/** The text a node signs to vote; its fixed parts are what the client checks. */
export function voteTranscript(request: QuorumEntry, decision: Decision): string {
  return [
    "KESTRAWARD-PQC-NODE-VOTE-V1",
    `request=${request.id}`,
    `action=${request.actionSha256}`,
    `nonce=${request.nonce}`,
    `node=${request.nodeId}`,
    `decision=${decision}`,
  ].join("|");
}

function remainingSecs(request: QuorumEntry): number {
  return Math.max(0, Math.floor((request.expiresAt - Date.now()) / 1000));
}

function approvals(request: QuorumEntry): number {
  return request.votes.filter((vote) => vote.decision === "approve").length;
}

function requestOut(records: Records, request: QuorumEntry) {
  return {
    request_id: request.id,
    node_id: request.nodeId,
    node_name: records.nodes.get(request.nodeId)?.name ?? "",
    policy_name: request.policyName,
    ...(request.policyDescription ? { policy_description: request.policyDescription } : {}),
    action_summary: request.actionSummary,
    action_sha256: request.actionSha256,
    approvals_count: approvals(request),
    required_approvals: request.requiredApprovals,
    total_approvers: request.totalApprovers,
    require_biometric: request.requireBiometric,
    remaining_secs: remainingSecs(request),
    context_metadata: request.context,
    canonical_approve_transcript: voteTranscript(request, "approve"),
    canonical_reject_transcript: voteTranscript(request, "reject"),
  };
}

function isPending(request: QuorumEntry): boolean {
  return request.status === "pending" && request.expiresAt > Date.now();
}

function positiveInteger(fields: Record<string, unknown>, field: string, fallback: number): number {
  const value = fields[field] ?? fallback;
  if (typeof value !== "number" || !Number.isSafeInteger(value) || value < 1) throw invalid(field);
  return value;
}

export const quorumRoutes: Route[] = [
  {
    method: "GET",
    path: "/api/quorum/my-pending",
    auth: true,
    handle: ({ state, user, query }) => {
      const records = recordsOf(state);
      const node = records.ownNode(user, queryText(query, "node_id"));
      const pending = records.quorum
        .where("node_id = ?", node.id)
        .filter((request) => isPending(request))
        .filter((request) => !request.votes.some((vote) => vote.nodeId === node.id))
        .map((request) => requestOut(records, request));
      return { body: { pending_requests: pending } };
    },
  },
  {
    method: "POST",
    path: "/api/quorum/requests/:id/sign-node",
    auth: true,
    handle: ({ state, user, params, body }) => {
      const records = recordsOf(state);
      const fields = objectBody(body);
      const node = records.ownNode(user, fields.node_id);
      const request = records.quorum.get(params.id);
      if (!request || request.nodeId !== node.id) throw new HttpError(404, "Richiesta Quorum non trovata.");
      const decision = fields.decision;
      if (decision !== "approve" && decision !== "reject") throw invalid("decision");
      if (typeof fields.biometric_verified !== "boolean") throw invalid("biometric_verified");
      const signature = base64Text(fields, "ml_dsa_65_signature");
      if (!isPending(request)) throw new HttpError(409, "La richiesta Quorum non è più in attesa.");
      if (request.votes.some((vote) => vote.nodeId === node.id)) throw new HttpError(409, "Voto già registrato.");
      if (request.requireBiometric && !fields.biometric_verified) {
        throw new HttpError(403, "Conferma biometrica o PIN richiesta per questa politica.");
      }
      if (node.trustStatus !== "verified") {
        throw new HttpError(403, "Chiave ML-DSA-65 del nodo non registrata: ripetere la prova della chiave.");
      }
      if (!verifiesText(signature, voteTranscript(request, decision), node.kvPublicKey)) {
        throw new HttpError(400, "Firma ML-DSA-65 del voto non valida.");
      }
      request.votes.push({
        nodeId: node.id,
        decision,
        biometricVerified: fields.biometric_verified,
        at: records.nextTime(),
      });
      if (decision === "reject") request.status = "rejected";
      else if (approvals(request) >= request.requiredApprovals) request.status = "approved";
      records.quorum.set(request.id, request);
      return {
        body: {
          request_id: request.id,
          decision,
          request_status: request.status,
          approvals_count: approvals(request),
          required_approvals: request.requiredApprovals,
        },
      };
    },
  },
];

/** Loopback-only: creates a request for a node, as an operation held by a policy would. */
export const quorumControlRoutes: Route[] = [
  {
    method: "POST",
    path: "/__test/quorum",
    auth: false,
    handle: ({ state, body }) => {
      const records = recordsOf(state);
      const fields = objectBody(body);
      const node = records.node(requiredText(fields, "node_id"));
      if (!node) throw new HttpError(404, "Nodo non registrato.");
      const actionSummary = requiredText(fields, "action_summary");
      const requiredApprovals = positiveInteger(fields, "required_approvals", 1);
      const request: QuorumEntry = {
        id: records.newId(),
        nodeId: node.id,
        policyName: requiredText(fields, "policy_name"),
        policyDescription: typeof fields.policy_description === "string" ? fields.policy_description : undefined,
        actionSummary,
        actionSha256: createHash("sha256").update(actionSummary).digest("hex"),
        requiredApprovals,
        totalApprovers: positiveInteger(fields, "total_approvers", requiredApprovals),
        requireBiometric: fields.require_biometric === true,
        expiresAt: Date.now() + positiveInteger(fields, "expires_in_secs", 300) * 1000,
        context: plainObject(fields.context_metadata) ? fields.context_metadata : {},
        nonce: randomBytes(16).toString("hex"),
        votes: [],
        status: "pending",
      };
      records.quorum.set(request.id, request);
      return { status: 201, body: requestOut(records, request) };
    },
  },
  {
    method: "POST",
    path: "/__test/company",
    auth: false,
    handle: ({ state, body }) => {
      const records = recordsOf(state);
      const fields = objectBody(body);
      const name = requiredText(fields, "name");
      if (!Array.isArray(fields.emails)) throw invalid("emails");
      const members = fields.emails.map((email) => {
        const user = typeof email === "string" ? state.findUser(email) : undefined;
        if (!user) throw new HttpError(404, "Utente non trovato.");
        return user.id;
      });
      const company = { id: records.newId(), name, memberIds: new Set(members) };
      records.companies.set(company.id, company);
      return { status: 201, body: { id: company.id, name } };
    },
  },
];
