// The PIN lock: locking wipes what the session decrypted, and the PIN status says whether the gate shows.
import { generations } from "../crypto/generations";
import { messagingWipe } from "../messaging/messagingState";
import { vaultLockWipe } from "../vault/vaultState";
import type { RootState, RootStore } from "./rootState";
import type { ShellServices } from "./services";
import { pinStatusFlags } from "./shellState";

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

export function createLockFlow(store: RootStore, services: ShellServices, hangUpHeldCall: () => void) {
  function lockVault(): void {
    generations.advance();
    services.cancelVoiceRecording().catch(() => undefined);
    hangUpHeldCall();
    store.update(lockWipe());
    services.clearMemoryCache();
    store.update({ locked: true });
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

  return { lockVault, refreshPinStatus };
}
