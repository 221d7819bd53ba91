import { describe, expect, it, vi } from "vitest";
import type { MeshGroup } from "../../requests/groups";
import type { MeshPeer } from "../../requests/mesh";
import type { MessagingRoot } from "../messagingStore";
import { createStore } from "../../shared/store";
import { messagingTestState } from "../testing/messagingStore";
import { node } from "../../foundation/testing/records";
import { createSubmitNewGroup, type NewGroupPorts } from "./submitNewGroup";

const group: MeshGroup = { id: "g1", name: "Team", creator_node_id: "node-1", members: [] };
const openPeer: MeshPeer = { node_id: "x", kem_public_key: "k" };
const answered = (data: unknown) => Object.assign(new Error("Request failed"), { response: { data } });

function fixture(ports: Partial<NewGroupPorts> = {}, state: Partial<MessagingRoot> = {}) {
  const log: string[] = [];
  const full: NewGroupPorts = {
    createGroup: vi.fn(() => Promise.resolve(group)),
    refetchGroups: vi.fn(() => Promise.resolve(void log.push("refetchGroups"))),
    alert: vi.fn(),
    ...ports,
  };
  const store = createStore<MessagingRoot>({
    ...messagingTestState(),
    localNode: node(),
    newGroupModalOpen: true,
    newGroupName: "  Team ",
    newGroupMembers: ["b", "a"],
    selectedPeer: openPeer,
    ...state,
  });
  let opened = false;
  store.subscribe(() => {
    if (!opened && store.get().selectedGroup) log.push("selected");
    opened = store.get().selectedGroup !== null;
  });
  return { store, ports: full, log, submit: createSubmitNewGroup(store, full) };
}

describe("creating a group", () => {
  it("sends the trimmed name and the ticks, refetches the list, then opens the new group's chat", async () => {
    const { store, ports, log, submit } = fixture();
    const event = { preventDefault: vi.fn() };
    const pending = submit(event);
    expect(store.get().creatingGroup).toBe(true);
    await pending;
    expect(event.preventDefault).toHaveBeenCalled();
    expect(ports.createGroup).toHaveBeenCalledWith(expect.anything(), "Team", "node-1", ["b", "a"]);
    expect(log).toEqual(["refetchGroups", "selected"]);
    expect(store.get()).toMatchObject({
      newGroupModalOpen: false,
      newGroupName: "",
      newGroupMembers: [],
      creatingGroup: false,
      selectedPeer: null,
      selectedGroup: group,
    });
  });

  it.each([
    ["a blank name", { newGroupName: "   " }],
    ["no member", { newGroupMembers: [] }],
    ["no local node", { localNode: null }],
    ["a creation in flight", { creatingGroup: true }],
  ])("sends nothing with %s", async (_name, state) => {
    const { ports, submit } = fixture({}, state);
    await submit();
    expect(ports.createGroup).not.toHaveBeenCalled();
  });

  it.each([
    ["the detail", answered({ detail: "Nodo non raggiungibile." }), "Nodo non raggiungibile."],
    ["the fixed text", new Error("Network Error"), "Impossibile creare il gruppo PQC."],
  ])("a failure alerts with %s and keeps the dialog's input", async (_name, error, shown) => {
    const { store, ports, submit } = fixture({ createGroup: () => Promise.reject(error) });
    await submit();
    expect(ports.alert).toHaveBeenCalledWith(shown);
    expect(store.get()).toMatchObject({
      newGroupModalOpen: true,
      newGroupName: "  Team ",
      newGroupMembers: ["b", "a"],
      creatingGroup: false,
      selectedGroup: null,
    });
  });

  it("an answer without a group record closes the dialog but opens no chat", async () => {
    const { store, submit } = fixture({ createGroup: () => Promise.resolve(undefined) });
    await submit();
    expect(store.get()).toMatchObject({ newGroupModalOpen: false, selectedGroup: null, creatingGroup: false });
  });
});
