// A signed vote: checked, signed and sent, once more after a fresh key proof when the key was not known.
import {
  postQuorumVote,
  type QuorumDecision,
  type QuorumHttp,
  type QuorumRequest,
  type QuorumVoteResult,
} from "../requests/quorum";
import type { Ticket } from "../foundation/generations";
import { detailErrorText } from "../shared/errorText";
import { checkedTranscript, refuseForeignRequest } from "./voteTranscript";

export interface VoteSigning {
  http: QuorumHttp;
  /** ML-DSA-65 signature, base64, of the transcript's UTF-8 bytes. */
  sign(transcript: string): Promise<string>;
  /** Proves again that this node holds its key; fails only when the work was overtaken. */
  proveNodeKey(ticket: Ticket, nodeId: string): Promise<boolean>;
}

export const pendingQuorumKey = (nodeId: string) => ["quorum-pending", nodeId] as const;

// The core service's words for a node key it does not know (yet): a fresh proof may mend them.
function asksForKeyProof(error: unknown): boolean {
  const detail = detailErrorText(error, "");
  return detail.includes("non registrata") || detail.includes("non valida");
}

/** Checks, signs and sends one vote; a vote refused for the node's key is sent once more after a fresh proof. */
export async function signQuorumVote(
  ticket: Ticket,
  signing: VoteSigning,
  ownNodeId: string,
  request: QuorumRequest,
  decision: QuorumDecision,
  biometricVerified: boolean,
): Promise<QuorumVoteResult> {
  refuseForeignRequest(request, ownNodeId);
  const transcript = checkedTranscript(request, decision);
  const vote = {
    node_id: request.node_id,
    decision,
    ml_dsa_65_signature: await ticket.keep(signing.sign(transcript)),
    biometric_verified: biometricVerified,
  };
  try {
    return await postQuorumVote(ticket, signing.http, request.request_id, vote);
  } catch (error) {
    if (!asksForKeyProof(error)) throw error;
    await signing.proveNodeKey(ticket, request.node_id);
    return await postQuorumVote(ticket, signing.http, request.request_id, vote);
  }
}
