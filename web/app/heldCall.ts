// The call this node holds: mirrored from the poll, joined, left, or hung up when a lock or a session end comes.
import { generations } from "../foundation/generations";
import type { CallSession, RootState, RootStore } from "./rootState";
import type { ShellServices } from "./services";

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

export function createHeldCall(store: RootStore, services: Pick<ShellServices, "hangUpCall">) {
  /** Ends the call this node holds without waiting for the answer. */
  function hangUpHeldCall(): void {
    const { activeCall, localNode } = store.get();
    if (!activeCall) return;
    if (localNode?.id) services.hangUpCall(generations.ticket(), activeCall.id, localNode.id).catch(() => undefined);
    store.update((state) => leftCall(state, activeCall.id));
  }

  function mirrorCall(data: CallSession | null | undefined): void {
    const { activeCall: held, leftCallIds } = store.get();
    const next = mirrorActiveCall(held, data, leftCallIds);
    if (next !== held) store.update({ activeCall: next });
  }

  return {
    hangUpHeldCall,
    mirrorCall,
    joinCall: (call: CallSession) => store.update({ activeCall: call, joinedCallId: call.id }),
    leaveCall: (callId: string) => store.update((state) => leftCall(state, callId)),
  };
}
