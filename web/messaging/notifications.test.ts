import { describe, expect, it } from "vitest";
import type { MeshGroup } from "../requests/groups";
import type { MeshPeer } from "../requests/mesh";
import { textsFor } from "../shared/texts";
import {
  type DesktopNotification,
  incomingCallNotification,
  newMessageNotifications,
  pageTitleFor,
  type UnreadMemory,
} from "./notifications";

const texts = textsFor("en");
const peer = (name: string, unread: number, type?: MeshPeer["last_message_type"]): MeshPeer => ({
  node_id: name,
  name,
  kem_public_key: "k",
  unread_count: unread,
  last_message_type: type,
});
const group = (name: string, unread: number): MeshGroup => ({
  id: name,
  name,
  creator_node_id: "x",
  members: [],
  unread_count: unread,
});

/** Runs polls in order from a fresh page and collects every notification sent. */
function run(polls: { peers: MeshPeer[]; groups?: MeshGroup[] }[]): DesktopNotification[] {
  let memory: UnreadMemory = { peerTotal: null, groupTotal: null };
  const sent: DesktopNotification[] = [];
  for (const poll of [{ peers: [] }, ...polls]) {
    const evaluated = newMessageNotifications(memory, poll.peers, poll.groups ?? [], texts);
    memory = evaluated.memory;
    sent.push(...evaluated.notifications);
  }
  return sent;
}

const chat = (name: string) => ({ title: `🔐 KV Chat · ${name}`, body: texts.notifMsgBody });

describe("new-message notifications", () => {
  it.each([
    ["unread already there at the first load notify once", [{ peers: [peer("A", 2)] }], [chat("A")]],
    [
      "a rise from 1 to 4 in one poll gives one",
      [{ peers: [peer("A", 1)] }, { peers: [peer("A", 4)] }],
      [chat("A"), chat("A")],
    ],
    [
      "3, then 0, then 1 gives one more",
      [{ peers: [peer("A", 3)] }, { peers: [peer("A", 0)] }, { peers: [peer("A", 1)] }],
      [chat("A"), chat("A")],
    ],
    ["an unchanged total gives none", [{ peers: [peer("A", 0)] }, { peers: [peer("A", 0)] }], []],
    [
      "the first listed peer with unread messages is named, not the one that rose",
      [{ peers: [peer("B", 1), peer("A", 0)] }, { peers: [peer("B", 1), peer("A", 1)] }],
      [chat("B"), chat("B")],
    ],
    [
      "a voice note",
      [{ peers: [peer("A", 1, "voice")] }],
      [{ title: `🎙️ ${texts.meshVoiceBadge} · A`, body: texts.notifMsgBody }],
    ],
    ["a file", [{ peers: [peer("A", 1, "kestrasend")] }], [{ title: "📦 KestraSend · A", body: texts.notifDropBody }]],
    [
      "a direct and a group rise in one poll give one of each",
      [{ peers: [peer("A", 1)], groups: [group("Team", 0), group("Ops", 5)] }],
      [chat("A"), { title: "👥 Ops", body: texts.notifGroupMsgBody }],
    ],
  ])("%s", (_name, polls, expected) => {
    expect(run(polls)).toEqual(expected);
  });

  it("never carries message content", () => {
    const sent = run([{ peers: [{ ...peer("A", 1), last_message: "secret text" } as MeshPeer] }]);
    expect(JSON.stringify(sent)).not.toContain("secret");
  });
});

describe("incoming-call notifications", () => {
  const ringing = { id: "c1", status: "ringing", caller_node_id: "other", caller_node_name: "Bea desk" };
  it.each([
    [
      "a ringing call from another node",
      ringing,
      null,
      { title: `📞 ${texts.meshCallIncomingTitle} · Bea desk`, body: texts.meshCallSub },
    ],
    ["the same call on a later poll", ringing, "c1", null],
    ["a call this node placed", { ...ringing, caller_node_id: "me" }, null, null],
    ["an answered call", { ...ringing, status: "active" }, null, null],
    [
      "a group call others answered before this node saw it",
      { ...ringing, status: "active", callee_node_id: "group:g1", group_id: "g1" },
      null,
      { title: `📞 ${texts.meshCallIncomingTitle} · Bea desk`, body: texts.meshCallSub },
    ],
    ["no call", null, null, null],
  ])("%s", (_name, call, last, expected) => {
    expect(incomingCallNotification(call as never, "me", last, texts)).toEqual(expected);
  });
});

it.each([
  [0, "Kestravale"],
  [3, "(3) Kestravale"],
])("the page title for %i unread", (total, title) => {
  expect(pageTitleFor(total)).toBe(title);
});
