import type { QuorumDecision, QuorumRequest } from "../requests/quorum";

export const corruptTranscriptText = "Trascrizione crittografica Quorum non integra.";
export const foreignRequestText = "Richiesta Quorum destinata a un altro nodo: voto rifiutato.";

/** Refuses a request that asks another node to vote; this node's key must never vote in its name. */
export function refuseForeignRequest(request: QuorumRequest, ownNodeId: string): void {
  if (!ownNodeId || request.node_id !== ownNodeId) throw new Error(foreignRequestText);
}

/**
 * The transcript to sign for a decision, once its fixed parts name this request, this node and this decision; the
 * rest belongs to the core service and is signed as it stands.
 */
export function checkedTranscript(request: QuorumRequest, decision: QuorumDecision): string {
  const transcript =
    (decision === "approve" ? request.canonical_approve_transcript : request.canonical_reject_transcript) ?? "";
  const intact =
    typeof transcript === "string" &&
    transcript !== "" &&
    transcript.startsWith(`KESTRAWARD-PQC-NODE-VOTE-V1|request=${request.request_id}|`) &&
    transcript.endsWith(`|decision=${decision}`) &&
    transcript.includes(`|node=${request.node_id}|`);
  if (!intact) throw new Error(corruptTranscriptText);
  return transcript;
}
