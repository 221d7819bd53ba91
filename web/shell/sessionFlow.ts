// The end of a session (sign-out, the final 401) and of this computer's node (unlinked, switched, no longer known).
import { generations } from "../crypto/generations";
import type { NodeRecord } from "../foundation/records";
import { messagingSessionWipe } from "../messaging/messagingState";
import { contactsWipe } from "../messaging/contacts/contactsState";
import { newGroupWipe } from "../messaging/groups/newGroupState";
import { quorumWipe } from "../quorum/quorumState";
import { vaultSessionWipe } from "../vault/vaultState";
import { enrolmentWipe, type RootState, type RootStore } from "./rootState";
import type { ShellServices } from "./services";
import { textsFor } from "./texts";

/** The HTTP status of a failed request, when it had an answer. */
export function httpStatusOf(error: unknown): number | undefined {
  const status = (error as { response?: { status?: unknown } } | null)?.response?.status;
  return typeof status === "number" ? status : undefined;
}

/**
 * What every path that ends a session or forgets the node empties, beside the crypto vault's memory: each feature
 * empties its own slice, so another account finds none of this one's lists, searches, notices, dialogs or tokens.
 */
export function sessionWipe(): Partial<RootState> {
  return {
    ...contactsWipe(),
    ...newGroupWipe(),
    ...quorumWipe(),
    ...vaultSessionWipe(),
    ...messagingSessionWipe(),
    ...enrolmentWipe(),
    activeCall: null,
    joinedCallId: null,
    startingCall: false,
    preview: null,
    pendingConfirm: null,
    authPassword: "",
    passwordForm: { current: "", next: "", success: "", error: "", busy: false },
  };
}

export function createSessionFlow(store: RootStore, services: ShellServices, hangUpHeldCall: () => void) {
  function wipeForSessionEnd(): void {
    hangUpHeldCall();
    store.update(sessionWipe());
    services.clearMemoryCache();
    services.clearQueries();
  }

  // Each session end starts a new generation before its first await, so that nothing still in flight for the ended
  // session (a profile refresh, an opening, a grant) lands while the stored records are being removed. The token goes
  // next: that ends the session in the HTTP client, so a re-login still in flight writes nothing.
  async function signOut(): Promise<void> {
    generations.advance();
    services.setAuthToken(null);
    await services.clearSession();
    await services.clearCredentials();
    wipeForSessionEnd();
    store.update({ currentSession: null });
  }

  /** The final 401: the session goes, the stored credentials stay for the next sign-in. */
  async function onUnauthorized(): Promise<void> {
    generations.advance();
    services.setAuthToken(null);
    await services.clearSession();
    wipeForSessionEnd();
    store.update({ currentSession: null });
  }

  // While a removal deletes the stored records the node is still held; a heartbeat answer arriving then must not
  // store the record again.
  let nodeRemovals = 0;

  /** Deletes this computer's node record and key bundle and everything in memory that belonged to it. */
  async function forgetNode(notice: boolean): Promise<void> {
    generations.advance();
    nodeRemovals += 1;
    try {
      await services.clearNodeRecord();
      await services.clearPqcKeys();
      wipeForSessionEnd();
      store.update((state) => ({
        localNode: null,
        selectedPeer: null,
        selectedGroup: null,
        ...(notice ? { deviceNotice: textsFor(state.uiLanguage).deviceSwitchedNotice } : {}),
      }));
    } finally {
      nodeRemovals -= 1;
    }
  }

  const resetDeviceIdentity = () => forgetNode(true);
  const unlinkNode = () => forgetNode(false);

  /** A beat answered for the node still held: the record is marked verified and stored. */
  async function heartbeatSucceeded(nodeId: string, now: Date): Promise<void> {
    const node = store.get().localNode;
    if (!node || node.id !== nodeId || nodeRemovals > 0) return;
    const updated: NodeRecord = { ...node, trustStatus: "verified", lastHeartbeatAt: now.toISOString() };
    store.update({ localNode: updated });
    await services.saveNodeRecord(updated);
  }

  /** The core service no longer knows this node: 404, 403 and 400 remove it from this computer. */
  async function heartbeatFailed(nodeId: string, error: unknown): Promise<void> {
    const status = httpStatusOf(error);
    if (status !== 404 && status !== 403 && status !== 400) return;
    if (store.get().localNode?.id !== nodeId) return;
    await unlinkNode();
  }

  return { signOut, onUnauthorized, resetDeviceIdentity, unlinkNode, heartbeatSucceeded, heartbeatFailed };
}
