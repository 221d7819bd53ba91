// The two quorum requests: the list waiting for this node's vote, and a signed vote.
import { detailErrorText } from "../shared/errorText";
import { apiPath } from "../requests/paths";
import type { QuorumDecision, QuorumRequest, QuorumVoteResult } from "./quorumTypes";
import { checkedTranscript, refuseForeignRequest } from "./voteTranscript";

export interface QuorumHttp {
  get(path: string, options: { params: Record<string, string> }): Promise<{ data: unknown }>;
  post(path: string, body: unknown): Promise<{ data: unknown }>;
}

export interface VoteSigning {
  http: QuorumHttp;
  /** ML-DSA-65 signature, base64, of the transcript's UTF-8 bytes. */
  sign(transcript: string): Promise<string>;
  /** Proves again that this node holds its key; never fails. */
  proveNodeKey(nodeId: string): Promise<boolean>;
}

export const pendingQuorumKey = (nodeId: string) => ["quorum-pending", nodeId] as const;

export async function fetchPendingQuorum(http: QuorumHttp, nodeId: string): Promise<QuorumRequest[]> {
  const answer = (await http.get("/api/quorum/my-pending", { params: { node_id: nodeId } })).data;
  const list = (answer as { pending_requests?: unknown } | null)?.pending_requests;
  return Array.isArray(list) ? (list as QuorumRequest[]) : [];
}

// The core service's words for a node key it does not know (yet): a fresh proof may mend them.
function asksForKeyProof(error: unknown): boolean {
  const detail = detailErrorText(error, "");
  return detail.includes("non registrata") || detail.includes("non valida");
}

/** Checks, signs and sends one vote; a vote refused for the node's key is sent once more after a fresh proof. */
export async function signQuorumVote(
  signing: VoteSigning,
  ownNodeId: string,
  request: QuorumRequest,
  decision: QuorumDecision,
  biometricVerified: boolean,
): Promise<QuorumVoteResult> {
  refuseForeignRequest(request, ownNodeId);
  const transcript = checkedTranscript(request, decision);
  const body = {
    node_id: request.node_id,
    decision,
    ml_dsa_65_signature: await signing.sign(transcript),
    biometric_verified: biometricVerified,
  };
  const path = apiPath`/api/quorum/requests/${request.request_id}/sign-node`;
  try {
    return (await signing.http.post(path, body)).data as QuorumVoteResult;
  } catch (error) {
    if (!asksForKeyProof(error)) throw error;
    await signing.proveNodeKey(request.node_id);
    return (await signing.http.post(path, body)).data as QuorumVoteResult;
  }
}
