import { useCallback } from "react";
import type { SignerKeys } from "../crypto/signatureChecks";
import type { CallSession } from "../requests/calls";
import { VoiceCallOverlay } from "./VoiceCallOverlay";

export interface CallOverlaySlotProps {
  activeCall: { id: string; status?: string } | null;
  localNodeId: string | null;
  /** The registered keys of the call's nodes (`callSignersOf`). */
  signers: SignerKeys;
  /** Reads the lists behind `signers` again for this call (`rereadCallSigners`). */
  rereadSigners: (call: object) => Promise<SignerKeys>;
  locked: boolean;
  joinedCallId: string | null;
  /** The answer returned this record: this node has joined the call. */
  joinCall: (call: CallSession) => void;
  /** The call ended for this node: its decline, its hang-up, a failed answer or the service's end. */
  leaveCall: (callId: string) => void;
  refetchActiveCall: () => void;
}

/** Shows the call overlay while this unlocked node holds a call that has not ended. */
export function CallOverlaySlot({
  activeCall,
  localNodeId,
  signers,
  rereadSigners,
  locked,
  joinedCallId,
  joinCall,
  leaveCall,
  refetchActiveCall,
}: CallOverlaySlotProps) {
  const callId = activeCall?.id ?? null;
  const onCallEnded = useCallback(() => {
    if (callId !== null) leaveCall(callId);
    refetchActiveCall();
  }, [callId, leaveCall, refetchActiveCall]);
  if (!activeCall || activeCall.status === "ended" || !localNodeId || locked) return null;
  return (
    <VoiceCallOverlay
      key={activeCall.id}
      call={activeCall as CallSession}
      myNodeId={localNodeId}
      signers={signers}
      rereadSigners={() => rereadSigners(activeCall)}
      joinedCallId={joinedCallId}
      onCallUpdated={joinCall}
      onCallEnded={onCallEnded}
    />
  );
}
