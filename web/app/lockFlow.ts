// The PIN lock: locking wipes what the session decrypted, and the PIN status says whether the gate shows.
import { generations, otherwise } from "../foundation/generations";
import { messagingWipe } from "../messaging/messagingState";
import { newGroupLockWipe } from "../messaging/groups/newGroupState";
import { quorumLockWipe } from "../quorum/quorumState";
import { vaultLockWipe } from "../vault/vaultState";
import { callWipe } from "../voice/callState";
import type { RootState, RootStore } from "./rootState";
import type { ShellServices } from "./services";
import { pinStatusFlags } from "../session/shellState";

/**
 * What a lock empties; the open tab, the chat selection and a pending confirmation stay for the unlock. Work in flight
 * ends with the generation: its requests are aborted and what it awaited is dropped.
 */
export function lockWipe(): Partial<RootState> {
  return {
    ...callWipe(),
    preview: null,
    ...vaultLockWipe(),
    ...messagingWipe(),
    ...newGroupLockWipe(),
    ...quorumLockWipe(),
  };
}

export function createLockFlow(store: RootStore, services: ShellServices, hangUpHeldCall: () => void) {
  function lockVault(): void {
    generations.advance();
    services.cancelVoiceRecording().catch(() => undefined);
    services.cancelExports().catch(() => undefined);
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
    const flags = pinStatusFlags(await otherwise(services.getVaultPinStatus(), () => "failed" as const));
    if (store.get().currentSession?.accessToken !== token) return;
    store.update({ ...flags, pinStatusPending: false, pinStatusFor: token });
  }

  return { lockVault, refreshPinStatus };
}
