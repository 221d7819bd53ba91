import type { DecryptedPreview } from "../crypto/previews";
import type { ServerUser } from "../foundation/coreClient";
import type { ShareTarget } from "../requests/documents";
import type { NodeRecord, PinStatusResponse, PinVerifyResponse, SessionRecord } from "../foundation/records";
import type { ContactRequests } from "../messaging/contacts/contactPorts";
import type { GroupRequests } from "../messaging/groups/submitNewGroup";
import type { QuorumDecision, QuorumRequest, QuorumVoteResult } from "../quorum/quorumTypes";

export type { ServerUser, ShareTarget };

/**
 * What the root and its actions call outside the page: the stored records, the HTTP client's token handling, the
 * requests and the crypto vault. The page wires the real modules; tests pass fakes.
 */
export interface ShellServices extends ContactRequests, GroupRequests {
  loadSession(): Promise<SessionRecord | null>;
  saveSession(record: SessionRecord): Promise<void>;
  clearSession(): Promise<void>;
  clearCredentials(): Promise<void>;
  loadNodeRecord(): Promise<NodeRecord | null>;
  saveNodeRecord(record: NodeRecord): Promise<void>;
  clearNodeRecord(): Promise<void>;
  clearPqcKeys(): Promise<void>;
  getVaultPinStatus(): Promise<PinStatusResponse>;
  setAuthToken(token: string | null): void;
  setUnauthorizedHandler(handler: (() => Promise<void>) | null): void;
  silentRelogin(): Promise<string | null>;
  fetchMe(): Promise<ServerUser>;
  listShareTargets(): Promise<Pick<ShareTarget, "node_id" | "owner_email">[]>;
  sendHeartbeat(nodeId: string): Promise<unknown>;
  hangUpCall(callId: string, nodeId: string): Promise<unknown>;
  cancelVoiceRecording(): Promise<unknown>;
  generateDeviceIdentity(): Promise<unknown>;
  clearMemoryCache(): void;
  /** Drops every cached answer, so the next account's first render shows nothing of the last one's. */
  clearQueries(): void;
  releasePreview(preview: DecryptedPreview): void;

  login(identifier: string, password: string): Promise<SessionRecord>;
  registerAccount(
    firstName: string,
    lastName: string,
    email: string,
    nickname: string,
    password: string,
  ): Promise<{ message?: string } | undefined>;
  checkNickname(nickname: string): Promise<{ available?: boolean }>;
  enrollNode(token: string, computerName: string, ownerEmail: string, ownerId: string): Promise<NodeRecord>;
  requestEnrollToken(): Promise<unknown>;
  changePassword(current: string, next: string, email: string): Promise<unknown>;
  deleteAccount(): Promise<unknown>;
  setVaultPin(pin: string): Promise<void>;
  verifyVaultPin(pin: string): Promise<PinVerifyResponse>;
  authenticateBiometric(reason: string): Promise<boolean>;
  signQuorumVote(
    ownNodeId: string,
    request: QuorumRequest,
    decision: QuorumDecision,
    biometricVerified: boolean,
  ): Promise<QuorumVoteResult>;
  /** The web view's own blocking boxes. */
  alert(text: string): void;
  confirm(text: string): boolean;
}
