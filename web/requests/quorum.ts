// Quorum: the requests waiting for this node's vote, and sending a signed vote.
import * as v from "valibot";
import type { Ticket } from "../foundation/generations";
import { flag, id, listIn, nameText, number, recordOf, type Shape, text } from "../foundation/http/shapes";
import { apiPath } from "./paths";

/** One pending request as the core service lists it; only the members the client reads are named. */
export interface QuorumRequest {
  request_id: string;
  node_id: string;
  node_name?: string;
  policy_name?: string;
  policy_description?: string;
  action_summary?: string;
  action_sha256?: string;
  approvals_count?: number;
  required_approvals?: number;
  total_approvers?: number;
  require_biometric?: boolean;
  remaining_secs?: number;
  context_metadata?: { caller_ip?: string; hostname?: string } | null;
  canonical_approve_transcript?: string;
  canonical_reject_transcript?: string;
}

export type QuorumDecision = "approve" | "reject";

/** The answer to a vote; only the members the client reads are named. */
export interface QuorumVoteResult {
  request_status?: string;
  approvals_count?: number;
  required_approvals?: number;
}

/** The signed vote as the core service takes it. */
export interface QuorumVote {
  node_id: string;
  decision: QuorumDecision;
  ml_dsa_65_signature: string;
  biometric_verified: boolean;
}

/** The part of the core-service client the quorum requests use. */
export interface QuorumHttp {
  get(path: string, options: { params: Record<string, string>; kvTicket: Ticket }): Promise<{ data: unknown }>;
  post(path: string, body: unknown, options: { kvTicket: Ticket }): Promise<{ data: unknown }>;
}

const requestShape: Shape<QuorumRequest> = v.looseObject({
  request_id: id,
  node_id: id,
  node_name: nameText,
  policy_name: nameText,
  policy_description: text,
  action_summary: nameText,
  action_sha256: text,
  approvals_count: number,
  required_approvals: number,
  total_approvers: number,
  require_biometric: flag,
  remaining_secs: number,
  context_metadata: v.fallback(v.nullish(v.looseObject({ caller_ip: text, hostname: text })), undefined),
  canonical_approve_transcript: text,
  canonical_reject_transcript: text,
});

const voteResultShape: Shape<QuorumVoteResult> = v.looseObject({
  request_status: text,
  approvals_count: number,
  required_approvals: number,
});

export async function fetchPendingQuorum(ticket: Ticket, http: QuorumHttp, nodeId: string): Promise<QuorumRequest[]> {
  const answer = (await http.get("/api/quorum/my-pending", { params: { node_id: nodeId }, kvTicket: ticket })).data;
  return listIn(answer, "pending_requests", requestShape);
}

export async function postQuorumVote(
  ticket: Ticket,
  http: QuorumHttp,
  requestId: string,
  vote: QuorumVote,
): Promise<QuorumVoteResult> {
  const answer = (await http.post(apiPath`/api/quorum/requests/${requestId}/sign-node`, vote, { kvTicket: ticket }))
    .data;
  return recordOf(voteResultShape, answer) ?? {};
}
