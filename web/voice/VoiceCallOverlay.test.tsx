import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it, vi } from "vitest";
import type { CallSession } from "../requests/calls";
import type { CallServices } from "./callServices";
import { VoiceCallOverlay } from "./VoiceCallOverlay";

// Bea placed a group call to ana and cid; cid answered, so the service reports it active to everyone.
const groupCall = {
  id: "g-call",
  status: "active",
  caller_node_id: "bea",
  callee_node_id: "group:g1",
  group_id: "g1",
  group_name: "Trio",
  caller_node_name: "Bea desk",
} as CallSession;

function buttons(call: CallSession, me: string, joinedCallId: string | null): string[] {
  const html = renderToStaticMarkup(
    <VoiceCallOverlay
      call={call}
      myNodeId={me}
      signers={new Map()}
      rereadSigners={async () => new Map()}
      joinedCallId={joinedCallId}
      onCallUpdated={vi.fn()}
      onCallEnded={vi.fn()}
      services={{} as CallServices}
    />,
  );
  return [...html.matchAll(/data-testid="(call-[a-z]+)"/g)]
    .map((match) => match[1])
    .filter((id) => id !== "call-overlay");
}

describe("the call overlay's buttons", () => {
  it.each([
    ["a member that never answered the active group call", groupCall, "ana", null, ["call-decline", "call-answer"]],
    ["the member that answered it", groupCall, "cid", "g-call", ["call-mute", "call-speaker", "call-end"]],
    ["the caller", groupCall, "bea", null, ["call-mute", "call-speaker", "call-end"]],
    ["the caller while it rings", { ...groupCall, status: "ringing" } as CallSession, "bea", null, ["call-end"]],
    [
      "a record naming no status",
      { ...groupCall, status: undefined } as never,
      "ana",
      null,
      ["call-decline", "call-answer"],
    ],
  ])("%s", (_case, call, me, joined, shown) => {
    expect(buttons(call, me, joined).filter((id) => id.match(/decline|answer|mute|speaker|end/))).toEqual(shown);
  });
});
