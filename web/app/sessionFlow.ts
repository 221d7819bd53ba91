// The end of a session (sign-out, the final 401) and of this computer's node (unlinked, switched, no longer known).
import { generations } from "../foundation/generations";
import type { NodeRecord } from "../foundation/records";
import { messagingSessionWipe } from "../messaging/messagingState";
import { contactsWipe } from "../messaging/contacts/contactsState";
import { newGroupWipe } from "../messaging/groups/newGroupState";
import { quorumWipe } from "../quorum/quorumState";
import { vaultSessionWipe } from "../vault/vaultState";
import { callWipe } from "../voice/callState";
import { sessionFormsWipe } from "../session/sessionState";
import type { RootState, RootStore } from "./rootState";
import type { ShellServices } from "./services";
import { textsFor } from "../shared/texts";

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
    ...sessionFormsWipe(),
    ...callWipe(),
    preview: null,
    pendingConfirm: null,
  };
}

export function createSessionFlow(store: RootStore, services: ShellServices, hangUpHeldCall: () => void) {
  // Each session end does all of its wipe in the turn that starts the new generation, so nothing still in flight for
  // the ended session lands and nothing can start before the stored records are gone. The held call is hung up first,
  // while the token still signs the request; clearing the token then ends the session in the HTTP client, so a
  // re-login still in flight writes nothing.
  function wipeNow(patch: (state: RootState) => Partial<RootState>, endsSession: boolean): void {
    generations.advance();
    services.cancelExports().catch(() => undefined);
    hangUpHeldCall();
    if (endsSession) services.setAuthToken(null);
    store.update(sessionWipe());
    services.clearMemoryCache();
    services.clearQueries();
    store.update(patch);
  }

  async function signOut(): Promise<void> {
    wipeNow(() => ({ currentSession: null }), true);
    await services.clearSession();
    await services.clearCredentials();
  }

  /** The final 401: the session goes, the stored credentials stay for the next sign-in. */
  async function onUnauthorized(): Promise<void> {
    wipeNow(() => ({ currentSession: null }), true);
    await services.clearSession();
  }

  // While a removal deletes the stored records the node is still held; a heartbeat answer arriving then must not
  // store the record again.
  let nodeRemovals = 0;

  /** Deletes this computer's node record and key bundle and everything in memory that belonged to it. */
  async function forgetNode(notice: boolean): Promise<void> {
    nodeRemovals += 1;
    try {
      wipeNow(
        (state) => ({
          localNode: null,
          selectedPeer: null,
          selectedGroup: null,
          ...(notice ? { deviceNotice: textsFor(state.uiLanguage).deviceSwitchedNotice } : {}),
        }),
        false,
      );
      await services.clearNodeRecord();
      await services.clearPqcKeys();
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
