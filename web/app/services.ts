import type { Ticket } from "../foundation/generations";
import type { DecryptedPreview } from "../crypto/previews";
import type { ServerUser } from "../foundation/coreClient";
import type { ShareTarget } from "../requests/documents";
import type { SessionRecord } from "../foundation/records";
import type { ContactRequests } from "../messaging/contacts/contactPorts";
import type { GroupRequests } from "../messaging/groups/submitNewGroup";
import type { QuorumServices } from "../quorum/quorumServices";
import type { SessionServices } from "../session/sessionServices";

export type { ServerUser, ShareTarget };

/**
 * What the root and its actions call outside the page: the stored records, the HTTP client's token handling, the
 * requests and the crypto vault. The page wires the real modules; tests pass fakes.
 */
export interface ShellServices extends SessionServices {
  loadSession(): Promise<SessionRecord | null>;
  clearSession(): Promise<void>;
  clearCredentials(): Promise<void>;
  clearPqcKeys(): Promise<void>;
  setAuthToken(token: string | null): void;
  setUnauthorizedHandler(handler: (() => Promise<void>) | null): void;
  silentRelogin(): Promise<string | null>;
  fetchMe(ticket: Ticket): Promise<ServerUser>;
  listShareTargets(ticket: Ticket): Promise<Pick<ShareTarget, "node_id" | "owner_email">[]>;
  sendHeartbeat(ticket: Ticket, nodeId: string): Promise<unknown>;
  hangUpCall(ticket: Ticket, callId: string, nodeId: string): Promise<unknown>;
  cancelVoiceRecording(): Promise<unknown>;
  /** Cancels the page's downloads in the host and closes a save dialog still open, so no export lands afterwards. */
  cancelExports(): Promise<unknown>;
  generateDeviceIdentity(): Promise<unknown>;
  clearMemoryCache(): void;
  /** Drops every cached answer, so the next account's first render shows nothing of the last one's. */
  clearQueries(): void;
  releasePreview(preview: DecryptedPreview): void;
}

/** Everything the page reaches outside: the root's services and the contact, group and quorum requests of the features. */
export interface AppServices extends ShellServices, ContactRequests, GroupRequests, QuorumServices {}
