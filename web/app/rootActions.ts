import { generations, isSuperseded } from "../crypto/generations";
import type { NodeRecord, SessionRecord } from "../foundation/records";
import { messagingSessionWipe, messagingWipe } from "../messaging/messagingState";
import { contactsWipe } from "../messaging/contacts/contactsState";
import { newGroupWipe } from "../messaging/groups/newGroupState";
import { quorumWipe } from "../quorum/quorumState";
import { vaultLockWipe, vaultSessionWipe } from "../vault/vaultState";
import { type CallSession, enrolmentWipe, type RootState, type RootStore } from "./rootState";
import type { ServerUser, ShellServices } from "./services";
import { type IdleMinutes, pinStatusFlags } from "../session/shellState";
import { type LanguageCode, changeUiLanguage as storeUiLanguage, textsFor } from "../shared/texts";

export const idleMinutesStorageKey = "kv_desktop_idle_mins";

type StorageWriter = Pick<Storage, "setItem">;

function blankToNull(value: string | undefined | null): string | undefined {
  return value === undefined || value === null || value === "" ? undefined : value;
}

const normalisedEmail = (value: string) => value.trim().toLowerCase();

/** The HTTP status of a failed request, when it had an answer. */
export function httpStatusOf(error: unknown): number | undefined {
  const status = (error as { response?: { status?: unknown } } | null)?.response?.status;
  return typeof status === "number" ? status : undefined;
}

/** The stored session with the fresh profile laid over it; the token stays. */
export function mergeProfile(stored: SessionRecord, reply: ServerUser): SessionRecord {
  const user = stored.user ?? {};
  return {
    accessToken: stored.accessToken,
    user: {
      ...user,
      id: blankToNull(reply.id) ?? user.id,
      email: blankToNull(reply.email) ?? user.email,
      firstName: reply.first_name,
      lastName: reply.last_name,
      fullName: blankToNull(reply.full_name) ?? user.fullName,
      nickname: reply.nickname,
      role: blankToNull(reply.role) ?? user.role,
    },
  };
}

/**
 * Keeps the held call object while the core service reports the same call (so nothing downstream restarts), takes a
 * new or changed one, and drops it once the service reports no call. An "ended" report waits for that null; a call
 * that already ended for this node (declined, hung up) counts as none, whatever the service still says about it.
 */
export function mirrorActiveCall(
  held: CallSession | null,
  data: CallSession | null | undefined,
  leftCallIds: readonly string[] = [],
): CallSession | null {
  const reported = data && leftCallIds.includes(data.id) ? null : data;
  if (reported && reported.status !== "ended") {
    const same =
      held !== null &&
      held.id === reported.id &&
      held.status === reported.status &&
      held.answer_signature === reported.answer_signature;
    return same ? held : reported;
  }
  if (reported === null && held !== null) return null;
  return held;
}

const keptLeftCalls = 20;

/** The state once the call of this id ended for this node. */
export function leftCall(state: Pick<RootState, "activeCall" | "joinedCallId" | "leftCallIds">, callId: string) {
  return {
    activeCall: state.activeCall?.id === callId ? null : state.activeCall,
    joinedCallId: state.joinedCallId === callId ? null : state.joinedCallId,
    leftCallIds: [...state.leftCallIds.filter((id) => id !== callId), callId].slice(-keptLeftCalls),
  } satisfies Partial<RootState>;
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

/** What a lock empties; the open tab, the chat selection and a pending confirmation stay for the unlock. */
export function lockWipe(): Partial<RootState> {
  return {
    activeCall: null,
    joinedCallId: null,
    startingCall: false,
    preview: null,
    ...vaultLockWipe(),
    ...messagingWipe(),
  };
}

export type RootActions = ReturnType<typeof createRootActions>;

/**
 * The root's operations over its store. Each reads the current state when it runs, so the same function objects serve
 * for the page's whole life: triggers that hold them never need to be set up again.
 */
export function createRootActions(store: RootStore, services: ShellServices, storage?: StorageWriter) {
  const ignore = () => undefined;

  /** Ends the call this node holds without waiting for the answer. */
  function hangUpHeldCall(): void {
    const { activeCall, localNode } = store.get();
    if (!activeCall) return;
    if (localNode?.id) services.hangUpCall(activeCall.id, localNode.id).catch(ignore);
    store.update((state) => leftCall(state, activeCall.id));
  }

  function wipeForSessionEnd(): void {
    hangUpHeldCall();
    store.update(sessionWipe());
    services.clearMemoryCache();
    services.clearQueries();
  }

  function lockVault(): void {
    generations.advance();
    services.cancelVoiceRecording().catch(ignore);
    hangUpHeldCall();
    store.update(lockWipe());
    services.clearMemoryCache();
    store.update({ locked: true });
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

  async function reconcileDeviceOwner(
    node: NodeRecord | null,
    email: string,
    userId: string,
  ): Promise<NodeRecord | null> {
    if (!node?.id || !email) return node;
    const wanted = normalisedEmail(email);
    if (node.ownerEmail && normalisedEmail(node.ownerEmail) !== wanted) {
      await resetDeviceIdentity();
      return null;
    }
    try {
      const target = (await services.listShareTargets()).find((entry) => entry.node_id === node.id);
      if (target) {
        if (target.owner_email && normalisedEmail(target.owner_email) !== wanted) {
          await resetDeviceIdentity();
          return null;
        }
        if (!node.ownerEmail || node.ownerId !== userId) {
          const updated = { ...node, ownerEmail: email, ownerId: userId };
          await services.saveNodeRecord(updated);
          store.update({ localNode: updated });
          return updated;
        }
        return node;
      }
      if (node.trustStatus === "verified") {
        await resetDeviceIdentity();
        return null;
      }
    } catch {
      return node;
    }
    return node;
  }

  /** The start-up restore; it never fails, a failing step only ends it early. */
  async function restore(): Promise<void> {
    try {
      await services.generateDeviceIdentity();
      const [session, node] = await Promise.all([services.loadSession(), services.loadNodeRecord()]);
      let email = session?.user?.email ?? "";
      let userId = session?.user?.id ?? "";
      if (session?.accessToken) {
        const ticket = generations.ticket();
        services.setAuthToken(session.accessToken);
        store.update({ currentSession: session });
        services.silentRelogin().catch(ignore);
        try {
          const reply = await ticket.keep(services.fetchMe());
          email = blankToNull(reply.email) ?? email;
          userId = blankToNull(reply.id) ?? userId;
          const merged = mergeProfile(session, reply);
          store.update({ currentSession: merged });
          await services.saveSession(merged).catch(ignore);
        } catch (error) {
          // The stored session stays as it was; after a lock or a session end meanwhile the node is taken unchecked.
          if (isSuperseded(error)) email = "";
        }
      }
      if (node) {
        if (email) {
          const kept = await reconcileDeviceOwner(node, email, userId);
          if (kept) store.update({ localNode: kept });
        } else {
          store.update({ localNode: node });
        }
      }
    } catch {
      // What was not set yet keeps its initial value.
    } finally {
      store.update({ booting: false });
    }
  }

  /** Reads the PIN status of the given session token; an answer for a token that is no longer current is dropped. */
  async function refreshPinStatus(token: string | null): Promise<void> {
    if (!token) {
      store.update({ locked: false, needsPinSetup: false, pinStatusPending: false, pinStatusFor: null });
      return;
    }
    store.update({ pinStatusPending: true });
    let flags: { locked: boolean; needsPinSetup: boolean };
    try {
      flags = pinStatusFlags(await services.getVaultPinStatus());
    } catch {
      flags = pinStatusFlags("failed");
    }
    if (store.get().currentSession?.accessToken !== token) return;
    store.update({ ...flags, pinStatusPending: false, pinStatusFor: token });
  }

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

  function closePreview(): void {
    const { preview } = store.get();
    store.update({ preview: null });
    if (preview) services.releasePreview(preview);
  }

  function changeUiLanguage(code: LanguageCode): void {
    storeUiLanguage(code, (uiLanguage) => store.update({ uiLanguage }), storage);
  }

  function changeIdleMinutes(idleMinutes: IdleMinutes): void {
    store.update({ idleMinutes });
    try {
      (storage ?? window.localStorage).setItem(idleMinutesStorageKey, String(idleMinutes));
    } catch {
      // The choice holds for this page.
    }
  }

  function mirrorCall(data: CallSession | null | undefined): void {
    const { activeCall: held, leftCallIds } = store.get();
    const next = mirrorActiveCall(held, data, leftCallIds);
    if (next !== held) store.update({ activeCall: next });
  }

  return {
    lockVault,
    signOut,
    onUnauthorized,
    resetDeviceIdentity,
    unlinkNode,
    reconcileDeviceOwner,
    restore,
    refreshPinStatus,
    heartbeatSucceeded,
    heartbeatFailed,
    closePreview,
    changeUiLanguage,
    changeIdleMinutes,
    mirrorCall,
    joinCall: (call: CallSession) => store.update({ activeCall: call, joinedCallId: call.id }),
    leaveCall: (callId: string) => store.update((state) => leftCall(state, callId)),
  };
}
