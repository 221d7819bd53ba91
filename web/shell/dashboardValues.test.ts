import { describe, expect, it } from "vitest";
import type { DocumentItem } from "../foundation/requests/documents";
import type { MeshPeer } from "../foundation/requests/mesh";
import { peerNodesOf, unreadTotalOf } from "../messaging/chatListValues";
import { chatBadgeCount, isDocumentOwner, onlineCount, totalSize } from "./dashboardValues";

const peer = (node_id: string, fields: Partial<MeshPeer> = {}): MeshPeer => ({
  node_id,
  kem_public_key: "k",
  ...fields,
});
const doc = (fields: Partial<DocumentItem>): DocumentItem => ({
  id: "d",
  name: "a.pdf",
  size: 10,
  owner: "ana@example.org",
  mimeType: "application/pdf",
  status: "active",
  sharedWithMe: false,
  sharesCount: 0,
  kemAlgorithm: "ML-KEM-768",
  ...fields,
});

describe("home and sidebar values", () => {
  it("leaves this node out of the peers and sums unread counts of peers and groups", () => {
    const peers = peerNodesOf(
      [peer("me", { unread_count: 9 }), peer("p1", { unread_count: 2, runtime_status: "online" }), peer("p2")],
      "me",
    );
    expect(peers.map((p) => p.node_id)).toEqual(["p1", "p2"]);
    expect(unreadTotalOf(peers, [{ id: "g", name: "g", creator_node_id: "p1", members: [], unread_count: 3 }])).toBe(5);
    expect(onlineCount(peers)).toBe(1);
    expect(peerNodesOf(undefined, "me")).toEqual([]);
  });

  it("badges the chat tab with unread messages plus incoming contact requests", () => {
    const friends = { friends: [], incoming_requests: [{}, {}] as never[], outgoing_requests: [] };
    expect(chatBadgeCount(0, friends)).toBe(2);
  });

  it.each([
    [doc({ owner: "ANA@example.org" }), "ana@example.org", true],
    [doc({ sharedWithMe: true }), "ana@example.org", false],
    [doc({ owner: "bob@example.org" }), "ana@example.org", false],
    [doc({}), undefined, false],
  ])("ownership of %o for %s: %s", (document, email, owner) => {
    expect(isDocumentOwner(document, email)).toBe(owner);
  });

  it("an empty list totals 0 bytes", () => {
    expect(totalSize([])).toBe(0);
  });
});
