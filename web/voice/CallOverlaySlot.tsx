import { useCallback } from "react";
import type { CallSession } from "../foundation/requests/calls";
import { VoiceCallOverlay } from "./VoiceCallOverlay";

export interface CallOverlaySlotProps {
  activeCall: { id: string; status?: string } | null;
  localNodeId: string | null;
  locked: boolean;
  setActiveCall: (call: CallSession | null) => void;
  refetchActiveCall: () => void;
}

/** Shows the call overlay while this unlocked node holds a call that has not ended. */
export function CallOverlaySlot({
  activeCall,
  localNodeId,
  locked,
  setActiveCall,
  refetchActiveCall,
}: CallOverlaySlotProps) {
  const onCallEnded = useCallback(() => {
    setActiveCall(null);
    refetchActiveCall();
  }, [setActiveCall, refetchActiveCall]);
  if (!activeCall || activeCall.status === "ended" || !localNodeId || locked) return null;
  return (
    <VoiceCallOverlay
      key={activeCall.id}
      call={activeCall as CallSession}
      myNodeId={localNodeId}
      onCallUpdated={setActiveCall}
      onCallEnded={onCallEnded}
    />
  );
}
