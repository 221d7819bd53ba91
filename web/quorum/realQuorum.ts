// The quorum requests bound to the page's core-service client and crypto vault.
import { cryptoVault } from "../crypto";
import { coreClient } from "../foundation/coreClient";
import { proveNodeKey } from "../requests/enrolment";
import { fetchPendingQuorum, type QuorumDecision, type QuorumRequest } from "../requests/quorum";
import { signQuorumVote } from "./quorumRequests";

const signing = {
  http: coreClient,
  sign: (transcript: string) => cryptoVault.signQuorumVoteTranscript(transcript),
  proveNodeKey,
};

export const fetchMyPendingQuorum = (nodeId: string) => fetchPendingQuorum(coreClient, nodeId);

export const sendQuorumVote = (
  ownNodeId: string,
  request: QuorumRequest,
  decision: QuorumDecision,
  biometricVerified: boolean,
) => signQuorumVote(signing, ownNodeId, request, decision, biometricVerified);
