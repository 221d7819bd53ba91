import type { DecryptedPreview } from "../crypto/previews";
import type { NodeRecord, SessionRecord } from "../foundation/records";
import { initialMessagingState, type MessagingState } from "../messaging/messagingState";
import { type ContactsState, initialContactsState } from "../messaging/contacts/contactsState";
import { initialNewGroupState, type NewGroupState } from "../messaging/groups/newGroupState";
import { initialQuorumSlice, type QuorumSlice } from "../quorum/quorumState";
import { deriveShellState, type IdleMinutes, type ShellState } from "../session/shellState";
import type { LanguageCode } from "../shared/texts";
import { initialVaultState, type VaultState } from "../vault/vaultState";

export type TabId = "home" | "documents" | "mesh" | "node";

/** A destructive action waiting for the shared confirm dialog. */
export interface PendingConfirm {
  title: string;
  message: string;
  confirmLabel?: string;
  onConfirm: () => Promise<void>;
}

/** The call this node holds, as the core service reports it; only the members the shell reads are named. */
export interface CallSession {
  id: string;
  status?: string;
  answer_signature?: string | null;
  [member: string]: unknown;
}

/** The sign-in, registration and enrolment forms; they live in the root so a screen switch keeps them. */
export interface AuthForms {
  authMode: "login" | "register";
  authIdentifier: string;
  authPassword: string;
  regFirstName: string;
  regLastName: string;
  regNickname: string;
  nicknameChecking: boolean;
  nicknameAvailable: boolean | null;
  authBusy: boolean;
  authError: string;
  authSuccess: string;
  enrollToken: string;
  enrollName: string;
  enrolling: boolean;
  resendingToken: boolean;
  enrollNotice: string;
  deviceNotice: string;
}

/** The password form of the identity tab. */
export interface PasswordForm {
  current: string;
  next: string;
  success: string;
  error: string;
  busy: boolean;
}

/**
 * The state more than one screen reads; only the root holds it. Feature screens that come later keep their own
 * subjects here too, typed loosely until they exist.
 */
export interface RootState extends AuthForms, MessagingState, ContactsState, NewGroupState, QuorumSlice, VaultState {
  uiLanguage: LanguageCode;
  booting: boolean;
  currentSession: SessionRecord | null;
  localNode: NodeRecord | null;
  pinStatusPending: boolean;
  /** The access token whose PIN status the lock flags describe; another token means the status is not known yet. */
  pinStatusFor: string | null;
  needsPinSetup: boolean;
  locked: boolean;
  idleMinutes: IdleMinutes;
  activeTab: TabId;
  activeCall: CallSession | null;
  /** The call this node answered itself; with the calls it placed, the only ones it sends audio in. */
  joinedCallId: string | null;
  /** The latest calls that ended for this node; the service's copies of them never come back as held calls. */
  leftCallIds: readonly string[];
  startingCall: boolean;
  preview: DecryptedPreview | null;
  pendingConfirm: PendingConfirm | null;
  passwordForm: PasswordForm;
}

export const emptyAuthForms: AuthForms = {
  authMode: "login",
  authIdentifier: "",
  authPassword: "",
  regFirstName: "",
  regLastName: "",
  regNickname: "",
  nicknameChecking: false,
  nicknameAvailable: null,
  authBusy: false,
  authError: "",
  authSuccess: "",
  enrollToken: "",
  enrollName: "",
  enrolling: false,
  resendingToken: false,
  enrollNotice: "",
  deviceNotice: "",
};

/** What the end of a session empties of the enrolment screen: the token, the name and its notices. */
export function enrolmentWipe() {
  return {
    enrollToken: "",
    enrollName: "",
    enrolling: false,
    resendingToken: false,
    enrollNotice: "",
  } satisfies Partial<AuthForms>;
}

export const emptyPasswordForm: PasswordForm = { current: "", next: "", success: "", error: "", busy: false };

export function initialRootState(
  uiLanguage: LanguageCode,
  idleMinutes: IdleMinutes,
  favouriteDocIds: readonly string[] = [],
  messaging: MessagingState = initialMessagingState(),
): RootState {
  return {
    ...emptyAuthForms,
    ...messaging,
    ...initialContactsState,
    ...initialNewGroupState,
    ...initialQuorumSlice,
    ...initialVaultState(favouriteDocIds),
    uiLanguage,
    booting: true,
    currentSession: null,
    localNode: null,
    pinStatusPending: false,
    pinStatusFor: null,
    needsPinSetup: false,
    locked: false,
    idleMinutes,
    activeTab: "home",
    activeCall: null,
    joinedCallId: null,
    leftCallIds: [],
    startingCall: false,
    preview: null,
    pendingConfirm: null,
    passwordForm: emptyPasswordForm,
  };
}

export type RootPatch = Partial<RootState> | ((state: RootState) => Partial<RootState>);

/** One mutable cell with subscribers: the root renders from it, and the root actions read and write it directly. */
export interface RootStore {
  get(): RootState;
  update(patch: RootPatch): void;
  subscribe(listener: () => void): () => void;
}

export function createRootStore(initial: RootState): RootStore {
  let state = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => state,
    update(patch) {
      const changes = typeof patch === "function" ? patch(state) : patch;
      state = { ...state, ...changes };
      for (const listener of listeners) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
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
