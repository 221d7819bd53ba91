import { describe, expect, it, vi } from "vitest";
import type { CallStart } from "../../requests/calls";
import type { MeshGroup } from "../../requests/groups";
import type { MeshPeer } from "../../requests/mesh";
import type { MessagingRoot } from "../messagingStore";
import { createStore } from "../../shared/store";
import { messagingTestState } from "../testing/messagingStore";
import { node } from "../../foundation/testing/records";
import { VirtualClock } from "../../foundation/testing/virtualClock";
import { createContactActions } from "./contactActions";
import type { ContactPorts } from "./contactPorts";

const answered = (data: unknown) => Object.assign(new Error("Request failed"), { response: { data } });
const friends = { friends: [], incoming_requests: [], outgoing_requests: [] };
// Full records, as the chat tab holds them.
const openGroup: MeshGroup = { id: "g1", name: "G", creator_node_id: "n0", members: [] };
const boNode: MeshPeer = {
  node_id: "bo-1",
  kem_public_key: "k",
  owner_email: "bo@example.org",
  owner_nickname: "bo",
  runtime_status: "online",
};

function fixture(overrides: Partial<ContactPorts> = {}, state: Partial<MessagingRoot> = {}) {
  const clock = new VirtualClock();
  const refetched: string[] = [];
  const ports: ContactPorts = {
    searchUsers: vi.fn(() => Promise.resolve([{ nickname: "bo", relationship: "outgoing_pending" as const }])),
    sendFriendRequest: vi.fn(() => Promise.resolve({})),
    acceptFriendRequest: vi.fn(() => Promise.resolve({})),
    removeFriendship: vi.fn(() => Promise.resolve({})),
    startCall: vi.fn(() => Promise.reject(new Error("unused"))),
    refetch: vi.fn((list) => Promise.resolve(void refetched.push(list))),
    writeClipboard: vi.fn(() => Promise.resolve()),
    alert: vi.fn(),
    confirm: vi.fn(() => true),
    timers: clock,
    ...overrides,
  };
  const store = createStore<MessagingRoot>({
    ...messagingTestState(),
    localNode: node(),
    contactsModalOpen: true,
    ...state,
  });
  return { store, ports, clock, refetched, actions: createContactActions(store, ports) };
}

type Actions = ReturnType<typeof fixture>["actions"];

describe("requesting a contact", () => {
  it.each([
    ["the answer's nickname", { peer_nickname: "Bo" }, "Request sent to @Bo!"],
    ["the typed nickname without its '@'", {}, "Request sent to @bo!"],
  ])("sends the '@' as typed and names %s in the notice", async (_name, answer, notice) => {
    const { store, ports, actions } = fixture(
      { sendFriendRequest: vi.fn(() => Promise.resolve(answer)) },
      { directoryQuery: " @bo ", directoryResults: [{ nickname: "bo" }], contactError: "old" },
    );
    await actions.submitContactRequest({ preventDefault: vi.fn() });
    expect(ports.sendFriendRequest).toHaveBeenCalledWith(expect.anything(), "@bo");
    expect(store.get()).toMatchObject({
      contactNotice: notice,
      contactError: "",
      directoryQuery: "",
      directoryResults: [],
    });
  });

  it("from a result row keeps the query and searches it again, then refetches the contacts", async () => {
    const { store, ports, actions, refetched } = fixture({}, { directoryQuery: "bo" });
    await actions.requestContact("bo");
    expect(ports.searchUsers).toHaveBeenCalledWith(expect.anything(), "bo");
    expect(store.get().directoryResults).toEqual([{ nickname: "bo", relationship: "outgoing_pending" }]);
    expect(refetched).toEqual(["friends"]);
  });

  it.each<[string, Partial<MessagingRoot>[]]>([
    ["the query changes", [{ directoryQuery: "bob" }]],
    ["the query changes and comes back", [{ directoryQuery: "bob" }, { directoryQuery: "bo" }]],
    ["the dialog closes", [{ contactsModalOpen: false }]],
  ])("drops the search again when %s before its answer", async (_name, changes) => {
    let answer: (results: unknown) => void = () => undefined;
    const searchUsers = vi.fn(() => new Promise((done) => (answer = done))) as ContactPorts["searchUsers"];
    const { store, actions } = fixture(
      { searchUsers },
      { directoryQuery: "bo", directoryResults: [{ nickname: "new" }] },
    );
    const running = actions.requestContact("bo");
    await vi.waitFor(() => expect(searchUsers).toHaveBeenCalled());
    for (const change of changes) store.update(change);
    answer([{ nickname: "stale" }]);
    await running;
    expect(store.get().directoryResults).toEqual([{ nickname: "new" }]);
  });

  it.each([
    ["the core service's detail", answered({ detail: "Utente non trovato." }), "Utente non trovato."],
    ["'Error' without a detail", new Error("Network Error"), "Error"],
  ])("shows %s when it fails", async (_name, error, shown) => {
    const { store, actions } = fixture({ sendFriendRequest: () => Promise.reject(error) }, { contactNotice: "old" });
    await actions.requestContact("zed");
    expect(store.get()).toMatchObject({ contactError: shown, contactNotice: "" });
  });

  it("ignores a blank nickname", async () => {
    const { ports, actions } = fixture();
    await actions.requestContact("   ");
    expect(ports.sendFriendRequest).not.toHaveBeenCalled();
  });
});

describe("answering requests", () => {
  it.each([
    ["accept", (a: Actions) => a.acceptRequest("f1"), ["friends", "mesh-peers"]],
    ["decline", (a: Actions) => a.dropRequest("f1"), ["friends"]],
    ["remove", (a: Actions) => a.removeContact("f1", "bo"), ["friends", "mesh-peers"]],
  ])("%s refetches what changed", async (_name, run, lists) => {
    const { actions, refetched } = fixture();
    await run(actions);
    expect(refetched).toEqual(lists);
  });

  it("a failed request shows its error and leaves the lists to the next poll", async () => {
    const { store, actions, refetched } = fixture({
      acceptFriendRequest: () => Promise.reject(answered({ detail: "Richiesta già accettata." })),
    });
    await actions.acceptRequest("f1");
    expect(store.get().contactError).toBe("Richiesta già accettata.");
    expect(refetched).toEqual([]);
  });

  it("removing asks first; declining the question sends nothing", async () => {
    const { ports, actions } = fixture({ confirm: vi.fn(() => false) });
    await actions.removeContact("f1", "bo");
    expect(ports.confirm).toHaveBeenCalledWith("Remove from friends @bo?");
    expect(ports.removeFriendship).not.toHaveBeenCalled();
  });

  it("accepting a result finds the incoming request by nickname, then searches again", async () => {
    const { ports, actions, refetched } = fixture({}, { directoryQuery: "@bo" });
    const list = { ...friends, incoming_requests: [{ friendship_id: "r9", peer_nickname: "BO" }] };
    await actions.acceptResult({ nickname: "bo", relationship: "incoming_pending" }, list);
    expect(ports.acceptFriendRequest).toHaveBeenCalledWith(expect.anything(), "r9");
    expect(refetched).toEqual(["friends", "mesh-peers"]);
    expect(ports.searchUsers).toHaveBeenCalledWith(expect.anything(), "bo");
  });

  it("a result without a friendship id does nothing", async () => {
    const { ports, actions } = fixture();
    await actions.cancelResult({ nickname: "bo", relationship: "outgoing_pending" }, friends);
    expect(ports.removeFriendship).not.toHaveBeenCalled();
  });
});

describe("chat and call from a contact", () => {
  it("opens the chat with the full peer record on the chat tab and closes the dialog", () => {
    const { store, actions } = fixture({}, { selectedGroup: openGroup, contactError: "old" });
    actions.openContactChat([boNode], "bo@example.org", "bo");
    expect(store.get()).toMatchObject({
      selectedPeer: boNode,
      selectedGroup: null,
      activeTab: "mesh",
      contactsModalOpen: false,
      contactError: "",
    });
  });

  it("a contact without a node shows why and keeps the dialog open", async () => {
    const { store, ports, actions } = fixture();
    await actions.callContact([], "bo@example.org", "bo");
    expect(store.get()).toMatchObject({
      contactError: "This contact has no active PQC node enrolled yet.",
      contactsModalOpen: true,
      activeTab: "home",
    });
    expect(ports.startCall).not.toHaveBeenCalled();
  });

  it("a call holds the returned call, clears the in-flight flag and wipes the unused key copy", async () => {
    const start: CallStart = {
      call: { id: "c1", status: "ringing", caller_node_id: "node-1", callee_node_id: "bo-1" } as CallStart["call"],
      sessionKey: new Uint8Array(32).fill(7),
      fingerprint: "ab",
    };
    const { store, ports, actions, refetched } = fixture({ startCall: vi.fn(() => Promise.resolve(start)) });
    const pending = actions.callContact([boNode], "bo@example.org", "bo");
    expect(store.get().startingCall).toBe(true);
    await pending;
    expect(ports.startCall).toHaveBeenCalledWith(expect.anything(), "node-1", boNode);
    expect(store.get()).toMatchObject({ activeCall: start.call, startingCall: false, selectedPeer: boNode });
    expect(refetched).toEqual(["mesh-active-call"]);
    expect(start.sessionKey.every((byte) => byte === 0)).toBe(true);
  });

  it.each([
    ["a call is held", { activeCall: { id: "c0" } }],
    ["a call start is in flight", { startingCall: true }],
    ["there is no local node", { localNode: null }],
  ])("does nothing while %s", async (_name, state) => {
    const { store, ports, actions } = fixture({}, state);
    await actions.callContact([boNode], "bo@example.org", "bo");
    expect(ports.startCall).not.toHaveBeenCalled();
    expect(store.get().selectedPeer).toBeNull();
  });

  it.each([
    ["the body's message", answered({ message: "Peer busy", detail: "ignored" }), "Peer busy"],
    ["the error's own message", new Error("Network Error"), "Network Error"],
    ["'Error'", "thrown text", "Error"],
  ])("a failed start alerts with %s", async (_name, error, shown) => {
    const { store, ports, actions } = fixture({ startCall: () => Promise.reject(error) });
    await actions.callContact([boNode], "bo@example.org", "bo");
    expect(ports.alert).toHaveBeenCalledWith(shown);
    expect(store.get()).toMatchObject({ activeCall: null, startingCall: false });
  });
});

describe("copying the own handle", () => {
  it("shows the badge for 2000 ms after each successful copy", async () => {
    const { store, ports, clock, actions } = fixture();
    actions.copyHandle("ana");
    await clock.advance(0);
    expect(ports.writeClipboard).toHaveBeenCalledWith("@ana");
    expect(store.get().handleCopied).toBe(true);
    await clock.advance(1500);
    actions.copyHandle("ana");
    await clock.advance(1999);
    expect(store.get().handleCopied).toBe(true);
    await clock.advance(1);
    expect(store.get().handleCopied).toBe(false);
  });

  it("a refused clipboard shows no badge", async () => {
    const { store, clock, actions } = fixture({ writeClipboard: () => Promise.reject(new Error("denied")) });
    actions.copyHandle("ana");
    await clock.advance(0);
    expect(store.get().handleCopied).toBe(false);
  });
});
