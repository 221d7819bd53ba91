import type { LanguageCode } from "../shared/texts";
import { initialSharedState, type SharedState } from "../shared/sharedState";
import { createStore, type Patch, type Store } from "../shared/store";
import { initialSessionFormsState, type SessionFormsState } from "../session/sessionState";
import { deriveShellState, type IdleMinutes, type ShellState } from "../session/shellState";
import { initialMessagingState, type MessagingState } from "../messaging/messagingState";
import { type ContactsState, initialContactsState } from "../messaging/contacts/contactsState";
import { initialNewGroupState, type NewGroupState } from "../messaging/groups/newGroupState";
import { initialQuorumSlice, type QuorumSlice } from "../quorum/quorumState";
import { initialVaultState, type VaultState } from "../vault/vaultState";
import { type CallState, initialCallState } from "../voice/callState";

export type { CallSession } from "../voice/callState";

/** The whole page state: the union of the features' slices, the shared part, and what only the root's lock and session flows hold. */
export interface RootState
  extends
    SharedState,
    SessionFormsState,
    CallState,
    MessagingState,
    ContactsState,
    NewGroupState,
    QuorumSlice,
    VaultState {
  booting: boolean;
  pinStatusPending: boolean;
  /** The access token whose PIN status the lock flags describe; another token means the status is not known yet. */
  pinStatusFor: string | null;
  idleMinutes: IdleMinutes;
}

export function initialRootState(
  uiLanguage: LanguageCode,
  idleMinutes: IdleMinutes,
  favouriteDocIds: readonly string[] = [],
  messaging: MessagingState = initialMessagingState(),
): RootState {
  return {
    ...initialSharedState(uiLanguage),
    ...initialSessionFormsState(),
    ...initialCallState,
    ...messaging,
    ...initialContactsState,
    ...initialNewGroupState,
    ...initialQuorumSlice,
    ...initialVaultState(favouriteDocIds),
    booting: true,
    pinStatusPending: false,
    pinStatusFor: null,
    idleMinutes,
  };
}

export type RootPatch = Patch<RootState>;

/** One mutable cell with subscribers: the root renders from it, and the root actions read and write it directly. */
export type RootStore = Store<RootState>;

export function createRootStore(initial: RootState): RootStore {
  return createStore(initial);
}

/** The screen to show. A session whose PIN status is not known yet counts as still checking it. */
export function shellStateOf(state: RootState): ShellState {
  const token = state.currentSession?.accessToken ?? null;
  return deriveShellState({
    booting: state.booting,
    hasSession: state.currentSession !== null,
    hasNode: state.localNode !== null,
    pinStatusPending: state.pinStatusPending || state.pinStatusFor !== token,
    needsPinSetup: state.needsPinSetup,
    locked: state.locked,
  });
}
