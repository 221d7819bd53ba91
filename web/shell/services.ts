import type { DecryptedPreview } from "../crypto/previews";
import type { ServerUser } from "../foundation/coreClient";
import type { NodeRecord, PinStatusResponse, SessionRecord } from "../foundation/records";

export type { ServerUser };

export interface ShareTarget {
  node_id: string;
  owner_email?: string;
}

/**
 * What the root and its actions call outside the page: the stored records, the HTTP client's token handling, the
 * requests and the crypto vault. The page wires the real modules; tests pass fakes.
 */
export interface ShellServices {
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
  silentRelogin(): Promise<string | null>;
  fetchMe(): Promise<ServerUser>;
  listShareTargets(): Promise<ShareTarget[]>;
  sendHeartbeat(nodeId: string): Promise<unknown>;
  hangUpCall(callId: string, nodeId: string): Promise<unknown>;
  cancelVoiceRecording(): Promise<unknown>;
  generateDeviceIdentity(): Promise<unknown>;
  clearMemoryCache(): void;
  releasePreview(preview: DecryptedPreview): void;
}
