import { QueryClient } from "@tanstack/react-query";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import type { MeshGroup } from "../requests/groups";
import type { MeshPeer } from "../requests/mesh";
import type { MessagingRoot } from "./messagingStore";
import { createStore } from "../shared/store";
import { messagingTestState } from "./testing/messagingStore";
import { node, session } from "../foundation/testing/records";
import { textsFor } from "../shared/texts";
import { MeshTab } from "./MeshTab";
import type { MessagingServices } from "./messagingServices";
import type { MessagingPolls } from "./messagingView";
import { useMessaging } from "./useMessaging";

const texts = textsFor("en");
const friends = { friends: [], incoming_requests: [], outgoing_requests: [] };

function render(state: Partial<MessagingRoot>, polls: Partial<MessagingPolls>): string {
  const store = createStore<MessagingRoot>({
    ...messagingTestState(),
    currentSession: session(),
    localNode: node(),
    ...state,
  });
  const all: MessagingPolls = {
    peers: [],
    groups: [],
    friends,
    peerPage: undefined,
    groupPage: undefined,
    activeCall: null,
    ...polls,
  };
  function Tab() {
    const messaging = useMessaging({
      store,
      state: store.get(),
      services: {} as MessagingServices,
      queryClient: new QueryClient(),
      texts,
      polls: all,
    });
    return (
      <MeshTab state={store.get()} texts={texts} update={store.update} messaging={messaging} friendData={friends} />
    );
  }
  return renderToStaticMarkup(<Tab />);
}

const hostile = "<img src=x onerror=alert(1)>";

describe("the chat tab with what the core service sends", () => {
  it("renders answers without members or unread counts", () => {
    const group = { id: "g", name: "Team", creator_node_id: "x" } as MeshGroup;
    const peer = { node_id: "p", kem_public_key: "k" } as MeshPeer;
    const html = render(
      { selectedGroup: group },
      { peers: [peer], groups: [group], groupPage: { messages: [], hasMore: false } },
    );
    expect(html).toContain("Team");
    expect(html).toContain("(0 ");
  });

  it("shows received names, file names and texts as text, never as markup", () => {
    const peer: MeshPeer = { node_id: "p", name: hostile, owner_name: hostile, kem_public_key: "k" };
    const file = {
      id: "f",
      sender_node_id: "p",
      sender_node_name: hostile,
      created_at: "2026-01-01T10:00:00Z",
      message_type: "kestrasend" as const,
      metadata: { filename: `${hostile}.pdf`, mime_type: "application/pdf", size: 1 },
    };
    const text = { ...file, id: "t", message_type: "chat" as const, metadata: undefined };
    const html = render(
      { selectedPeer: peer, decryptedTexts: new Map([["t", hostile]]) },
      { peers: [peer], peerPage: { messages: [file, text], hasMore: false } },
    );
    expect(html).not.toContain("<img");
    expect(html).toContain("&lt;img src=x onerror=alert(1)&gt;");
  });

  it("shows the placeholder for a message this node could not read, and nothing else of it", () => {
    const peer: MeshPeer = { node_id: "p", name: "Bea", kem_public_key: "k" };
    const message = {
      id: "m",
      sender_node_id: "p",
      created_at: "t",
      message_type: "chat" as const,
      ciphertext: "garbage",
    };
    const html = render(
      { selectedPeer: peer, decryptedTexts: new Map([["m", texts.encryptedForOtherNode]]) },
      { peers: [peer], peerPage: { messages: [message], hasMore: false } },
    );
    expect(html).toContain(texts.encryptedForOtherNode);
    expect(html).not.toContain("garbage");
  });

  it("shows only the open chat's records, under the names its lists give their senders", () => {
    const members = [
      { node_id: "bea", name: "Bea desk", kem_public_key: "k" },
      { node_id: "cai", name: "Cai desk", kem_public_key: "k" },
    ];
    const group: MeshGroup = { id: "g", name: "Team", creator_node_id: "bea", members };
    const record = (id: string, groupId: string, sender: string, claimed: string) => ({
      id,
      group_id: groupId,
      sender_node_id: sender,
      sender_node_name: claimed,
      created_at: "t",
      message_type: "chat" as const,
    });
    const shown = new Map([
      ["m1", "from Bea"],
      ["m2", "from elsewhere"],
    ]);
    const page = {
      messages: [record("m1", "g", "bea", "Mallory desk"), record("m2", "g2", "cai", "Cai desk")],
      hasMore: false,
    };
    const html = render({ selectedGroup: group, decryptedTexts: shown }, { groups: [group], groupPage: page });
    expect(html).toContain("from Bea");
    expect(html).toContain("Bea desk");
    expect(html).not.toContain("from elsewhere");
    expect(html).not.toContain("Mallory desk");
  });
});
