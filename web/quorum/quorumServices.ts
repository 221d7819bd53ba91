import type { Ticket } from "../foundation/generations";
import type { PinStatusResponse, PinVerifyResponse } from "../foundation/records";
import type { QuorumDecision, QuorumRequest, QuorumVoteResult } from "../requests/quorum";

/** What the quorum approvals call outside the page: the PIN and fingerprint checks and the signed vote. */
export interface QuorumServices {
  getVaultPinStatus(): Promise<PinStatusResponse>;
  verifyVaultPin(pin: string): Promise<PinVerifyResponse>;
  authenticateBiometric(reason: string): Promise<boolean>;
  signQuorumVote(
    ticket: Ticket,
    ownNodeId: string,
    request: QuorumRequest,
    decision: QuorumDecision,
    biometricVerified: boolean,
  ): Promise<QuorumVoteResult>;
}
