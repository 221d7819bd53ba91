import type { QuorumDecision, QuorumRequest } from "../requests/quorum";

export const corruptTranscriptText = "Trascrizione crittografica Quorum non integra.";
export const foreignRequestText = "Richiesta Quorum destinata a un altro nodo: voto rifiutato.";

/** Refuses a request that asks another node to vote; this node's key must never vote in its name. */
export function refuseForeignRequest(request: QuorumRequest, ownNodeId: string): void {
  if (!ownNodeId || request.node_id !== ownNodeId) throw new Error(foreignRequestText);
}

const transcriptTag = "KESTRAWARD-PQC-NODE-VOTE-V1";

/**
 * The transcript to sign for a decision, once it names exactly this request, this node, this decision and the action
 * hash the dialog shows, each once: a vote is never signed for an action the user did not see. The rest belongs to
 * the core service and is signed as it stands.
 */
export function checkedTranscript(request: QuorumRequest, decision: QuorumDecision): string {
  const transcript =
    (decision === "approve" ? request.canonical_approve_transcript : request.canonical_reject_transcript) ?? "";
  const parts = transcript.split("|");
  const namesOnce = (name: string, value: string | undefined) => {
    const named = parts.filter((part) => part.startsWith(`${name}=`));
    return typeof value === "string" && value !== "" && named.length === 1 && named[0] === `${name}=${value}`;
  };
  const intact =
    parts[0] === transcriptTag &&
    parts[1] === `request=${request.request_id}` &&
    parts.at(-1) === `decision=${decision}` &&
    namesOnce("request", request.request_id) &&
    namesOnce("node", request.node_id) &&
    namesOnce("decision", decision) &&
    namesOnce("action", request.action_sha256);
  if (!intact) throw new Error(corruptTranscriptText);
  return transcript;
}
