import { describe, expect, it } from "vitest";
import { createElement, type ReactElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import type { FriendList, UserSearchResult } from "../../requests/contacts";
import type { MeshPeer } from "../../requests/mesh";
import type { MessagingRoot } from "../messagingStore";
import { createStore } from "../../shared/store";
import { messagingTestState } from "../testing/messagingStore";
import { node, session } from "../../foundation/testing/records";
import { textsFor } from "../../shared/texts";
import { NewGroupModal } from "../groups/NewGroupModal";
import { fakeDialogRequests } from "../testing/fakeRequests";
import { ContactsModal } from "./ContactsModal";

const hostile = "<img src=x onerror=alert(1)>";
const services = fakeDialogRequests();
const texts = textsFor("en");

function render(element: ReactElement): string {
  return renderToStaticMarkup(createElement(QueryClientProvider, { client: new QueryClient() }, element));
}

const storeWith = (state: Partial<MessagingRoot>) =>
  createStore<MessagingRoot>({
    ...messagingTestState(),
    currentSession: session({ user: { email: "ana@example.org", nickname: hostile } }),
    localNode: node(),
    ...state,
  });

const peers: MeshPeer[] = [
  { node_id: "n1", kem_public_key: "k", name: hostile, owner_email: hostile, owner_nickname: hostile },
];

// Answers as a careless core service might send them: markup in every text, members missing.
const friendData = {
  friends: [
    { friendship_id: "f1", peer_name: hostile, peer_nickname: hostile, peer_email: hostile },
    { friendship_id: "f2" },
  ],
  incoming_requests: [{ friendship_id: "r1", peer_name: hostile, peer_nickname: hostile, peer_email: hostile }, {}],
  outgoing_requests: [{ friendship_id: "r2" }],
} as FriendList;
const results = [
  { full_name: hostile, nickname: hostile, email: hostile, same_org: true, online_nodes_count: 1 },
  {},
  { relationship: "incoming_pending" },
] as UserSearchResult[];

describe("the dialogs render what the core service sends as text", () => {
  it.each(["contacts", "received", "sent"] as const)("contacts dialog, %s view, with results", (contactsView) => {
    const store = storeWith({
      contactsModalOpen: true,
      contactsView,
      directoryQuery: "bo",
      directoryResults: results,
      contactError: hostile,
      contactNotice: hostile,
    });
    const markup = render(createElement(ContactsModal, { store, texts, peerNodes: peers, friendData, services }));
    expect(markup).not.toContain("<img");
    expect(markup).toContain("&lt;img src=x onerror=alert(1)&gt;");
    expect(markup).toContain("Friends &amp; contacts");
  });

  it("new-group dialog", () => {
    const store = storeWith({ newGroupModalOpen: true, newGroupName: hostile, newGroupMembers: ["n1"] });
    const markup = render(createElement(NewGroupModal, { store, texts, peerNodes: peers, services }));
    expect(markup).not.toContain("<img");
    expect(markup).toContain("&lt;img src=x onerror=alert(1)&gt;");
    expect(markup).toContain("(1 selected)");
  });

  it("a hidden dialog renders nothing", () => {
    const store = storeWith({});
    expect(render(createElement(ContactsModal, { store, texts, peerNodes: [], friendData, services }))).toBe("");
    expect(render(createElement(NewGroupModal, { store, texts, peerNodes: [], services }))).toBe("");
  });
});
