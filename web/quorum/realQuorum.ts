// The quorum requests bound to the page's core-service client and crypto vault.
import { cryptoVault } from "../crypto";
import { coreClient } from "../foundation/coreClient";
import type { Ticket } from "../foundation/generations";
import { proveNodeKey } from "../requests/enrolment";
import { fetchPendingQuorum, type QuorumDecision, type QuorumRequest } from "../requests/quorum";
import { signQuorumVote } from "./quorumRequests";

const signing = {
  http: coreClient,
  sign: (transcript: string) => cryptoVault.signQuorumVoteTranscript(transcript),
  proveNodeKey,
};

export const fetchMyPendingQuorum = (ticket: Ticket, nodeId: string) => fetchPendingQuorum(ticket, coreClient, nodeId);

export const sendQuorumVote = (
  ticket: Ticket,
  ownNodeId: string,
  request: QuorumRequest,
  decision: QuorumDecision,
  biometricVerified: boolean,
) => signQuorumVote(ticket, signing, ownNodeId, request, decision, biometricVerified);
