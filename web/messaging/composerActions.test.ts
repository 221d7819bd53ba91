import type { Ticket } from "../foundation/generations";
import { describe, expect, it, vi } from "vitest";
import type { OpenedFile } from "../crypto/fileWorker";
import type { MeshGroup } from "../requests/groups";
import type { MeshMessage, MeshPeer } from "../requests/mesh";
import type { ChosenFile } from "../requests/messagePayloads";
import type { ProgressListener } from "../foundation/transferProgress";
import type { MessagingRoot } from "./messagingStore";
import { createStore } from "../shared/store";
import { messagingTestState } from "./testing/messagingStore";
import { node, session } from "../foundation/testing/records";
import { createComposerActions } from "./composerActions";
import { perFileLimitBytes } from "../shared/fileLimit";
import { sendBusyFileText } from "./fileSend";
import { createConversationActions } from "./conversationActions";
import { createGroupActions } from "./groupActions";
import type { ConversationView } from "./messagingContext";
import type { MessagingServices } from "./messagingServices";

const bea: MeshPeer = { node_id: "bea", name: "Bea", kem_public_key: "kb" };
const team: MeshGroup = { id: "g1", name: "Team", creator_node_id: "node-1", members: [] };
const saved = (id: string, fields: Partial<MeshMessage> = {}): MeshMessage => ({
  id,
  sender_node_id: "node-1",
  created_at: "t",
  message_type: "chat",
  ciphertext: `ct-${id}`,
  ...fields,
});
const answered = (detail: string) => Object.assign(new Error("Request failed"), { response: { data: { detail } } });

const opened = (declared: Partial<OpenedFile> = {}): OpenedFile => ({
  bytes: new Uint8Array(2),
  file: new Blob([new Uint8Array(2)]),
  sha256: "",
  filename: "",
  mimeType: "",
  ...declared,
});

function fixture(state: Partial<MessagingRoot> = {}, overrides: Partial<MessagingServices> = {}) {
  const store = createStore<MessagingRoot>({
    ...messagingTestState(),
    currentSession: session(),
    localNode: node(),
    selectedPeer: bea,
    ...state,
  });
  const alerts: string[] = [];
  const services = {
    sendMeshText: vi.fn(async () => saved("m1")),
    editMeshText: vi.fn(async (_ticket: Ticket, id: string) => saved(id, { ciphertext: "ct-new" })),
    deleteMeshMessage: vi.fn(async () => undefined),
    deleteGroupMessage: vi.fn(async () => undefined),
    sendMeshFile: vi.fn(async () => saved("f1")),
    openMeshFile: vi.fn(async () => opened()),
    previewOfOpenedFile: vi.fn((file: OpenedFile, filename: string, mimeType: string) => ({
      blobUrl: "blob:y",
      bytes: file.bytes,
      sha256: file.sha256,
      filename,
      mimeType,
      size: file.bytes.length,
    })),
    decryptMeshMessage: vi.fn(async () => JSON.stringify({ base64: "AAE=" })),
    openKestraSendAttachment: vi.fn(async (_b: string, filename: string, mimeType: string) => ({
      blobUrl: "blob:x",
      bytes: new Uint8Array(2),
      sha256: "",
      filename,
      mimeType,
      size: 2,
    })),
    listMeshMessages: vi.fn(),
    listGroupMessages: vi.fn(),
    deleteOrLeaveGroup: vi.fn(async () => undefined),
    alert: (text: string) => void alerts.push(text),
    ...overrides,
  } as unknown as MessagingServices;
  const refetch = {
    peerPage: vi.fn(async () => undefined),
    peerList: vi.fn(async () => undefined),
    groupPage: vi.fn(async () => undefined),
    groupList: vi.fn(async () => undefined),
    activeCall: vi.fn(async () => undefined),
  };
  let view: ConversationView = { peerConversation: [], groupConversation: [], peerHasMore: false, groupHasMore: false };
  const context = { store, services, refetch, view: () => view, scrollToNewest: vi.fn() };
  const actions = {
    ...createComposerActions(context),
    ...createConversationActions(context),
    ...createGroupActions(context),
  };
  return { store, services, refetch, alerts, actions, context, setView: (next: ConversationView) => (view = next) };
}

const file = (size: number, name = "report.pdf") => {
  const arrayBuffer = vi.fn();
  return { chosen: { size, name, type: "application/pdf", arrayBuffer } as unknown as ChosenFile, arrayBuffer };
};

describe("sending and editing texts", () => {
  it("sends the trimmed text, empties the field, refetches the chat and scrolls", async () => {
    const { store, services, refetch, actions, context } = fixture({ composerText: "  ciao  " });
    await actions.sendOrEditMessage("  ciao  ");
    expect(services.sendMeshText).toHaveBeenCalledWith(expect.anything(), "node-1", bea, "ciao");
    expect(store.get()).toMatchObject({ composerText: "", sendingMessage: false });
    expect(refetch.peerPage).toHaveBeenCalled();
    expect(refetch.peerList).toHaveBeenCalled();
    expect(context.scrollToNewest).toHaveBeenCalled();
  });

  it.each([
    ["blanks only", { composerText: "   " }, "   "],
    ["a send already running", { sendingMessage: true }, "x"],
    ["no chat open", { selectedPeer: null }, "x"],
    ["no node", { localNode: null }, "x"],
  ])("does nothing with %s", async (_name, state, text) => {
    const { services, actions } = fixture(state);
    await actions.sendOrEditMessage(text);
    expect(services.sendMeshText).not.toHaveBeenCalled();
  });

  it("saves an edit: new text at once, no scroll, the older list updated", async () => {
    const old = saved("m1");
    const { store, services, actions, context } = fixture({ olderPeerMessages: [old] });
    actions.startEdit(old);
    expect(store.get().editingMessage).toBe(old);
    await actions.sendOrEditMessage(" nuovo ");
    expect(services.editMeshText).toHaveBeenCalledWith(expect.anything(), "m1", "node-1", bea, "nuovo");
    expect(store.get()).toMatchObject({
      editingMessage: null,
      composerText: "",
      decryptedTexts: new Map([["m1", "nuovo"]]),
      decryptedCiphertexts: new Map([["m1", "ct-new"]]),
    });
    expect(store.get().olderPeerMessages[0].ciphertext).toBe("ct-new");
    expect(context.scrollToNewest).not.toHaveBeenCalled();
  });

  it.each([
    ["the body's detail", answered("Destinatario sconosciuto."), "Destinatario sconosciuto."],
    ["the error's message", new Error("Network Error"), "Network Error"],
    ["the fixed text", {}, "Errore invio/modifica messaggio PQC."],
  ])("a failed send shows %s and keeps the text and the edit", async (_name, error, shown) => {
    const editing = saved("m1");
    const { store, alerts, actions } = fixture(
      { composerText: "x", editingMessage: editing },
      { editMeshText: vi.fn(async () => Promise.reject(error)) },
    );
    await actions.sendOrEditMessage("x");
    expect(alerts).toEqual([shown]);
    expect(store.get()).toMatchObject({ composerText: "x", editingMessage: editing, sendingMessage: false });
  });
});

describe("deleting own messages", () => {
  it("ends the edit of the deleted message even when the deletion fails", async () => {
    const editing = saved("m1");
    const { store, alerts, actions } = fixture(
      { composerText: "draft", editingMessage: editing },
      { deleteMeshMessage: vi.fn(async () => Promise.reject(answered("Vietato."))) },
    );
    await actions.deleteOwnMessage(editing);
    expect(store.get()).toMatchObject({ editingMessage: null, composerText: "" });
    expect(alerts).toEqual(["Vietato."]);
  });

  it("deletes a group message through its group and drops it from the older list", async () => {
    const message = { ...saved("m2"), group_id: "g1" };
    const { store, services, refetch, actions } = fixture({ selectedGroup: team, olderGroupMessages: [message] });
    await actions.deleteOwnMessage(message);
    expect(services.deleteGroupMessage).toHaveBeenCalledWith(expect.anything(), "g1", "m2", "node-1");
    expect(store.get().olderGroupMessages).toEqual([]);
    expect(refetch.groupPage).toHaveBeenCalled();
  });
});

describe("KestraSend files", () => {
  it("sends a file of exactly the limit", async () => {
    const { services, actions } = fixture();
    const { chosen } = file(perFileLimitBytes);
    await actions.sendAttachment([chosen]);
    expect(services.sendMeshFile).toHaveBeenCalledWith(expect.anything(), "node-1", bea, chosen, expect.any(Function));
  });

  it.each([
    ["succeeds", async () => saved("f1")],
    ["fails", async () => Promise.reject(new Error("500"))],
  ])("shows how far the send has come while it runs, and nothing once it %s", async (_name, ends) => {
    const seen: (number | null)[] = [];
    const sendMeshFile = vi.fn(async (_ticket, _node, _peer, _file, onProgress?: ProgressListener) => {
      seen.push(store.get().sendingFilePercent);
      onProgress?.(0.425);
      seen.push(store.get().sendingFilePercent);
      return ends();
    });
    const { store, actions } = fixture({}, { sendMeshFile });
    await actions.sendAttachment([file(10).chosen]);
    expect(seen).toEqual([0, 42]);
    expect(store.get()).toMatchObject({ sendingFilePercent: null, sendingMessage: false });
  });

  it("refuses a file picked while another send runs, and says so", async () => {
    const { services, alerts, actions } = fixture({ sendingMessage: true });
    await actions.sendAttachment([file(10).chosen]);
    expect(services.sendMeshFile).not.toHaveBeenCalled();
    expect(alerts).toEqual([sendBusyFileText]);
  });

  it("refuses one byte more before reading it", async () => {
    const { services, alerts, actions } = fixture();
    const { chosen, arrayBuffer } = file(perFileLimitBytes + 1);
    await actions.sendAttachment([chosen]);
    expect(alerts).toEqual(["200 MB limit per KestraSend transfer."]);
    expect(arrayBuffer).not.toHaveBeenCalled();
    expect(services.sendMeshFile).not.toHaveBeenCalled();
  });

  it("opens a list copy through the file opener, named by the payload, else the metadata, else the defaults", async () => {
    const cases: [Partial<OpenedFile>, Record<string, unknown>, string, string][] = [
      [{ filename: "a.txt", mimeType: "text/plain" }, {}, "a.txt", "text/plain"],
      [{}, { metadata: { filename: "m.png", mime_type: "image/png", size: 2 } }, "m.png", "image/png"],
      [{}, {}, "kestrasend.pdf", "application/octet-stream"],
    ];
    for (const [declared, fields, filename, mimeType] of cases) {
      const { store, services, actions } = fixture({}, { openMeshFile: vi.fn(async () => opened(declared)) });
      await actions.openAttachment(saved("f1", { message_type: "kestrasend", ciphertext: undefined, ...fields }));
      expect(services.openMeshFile).toHaveBeenCalledWith(
        expect.anything(),
        "f1",
        "node-1",
        expect.any(Map),
        expect.any(Function),
      );
      expect(services.previewOfOpenedFile).toHaveBeenCalledWith(expect.anything(), filename, mimeType);
      expect(services.decryptMeshMessage).not.toHaveBeenCalled();
      expect(store.get().preview?.filename).toBe(filename);
    }
  });

  it("opens a copy that carries its ciphertext in the page, and from memory the second time", async () => {
    const whole = saved("f1", { message_type: "kestrasend" });
    const { store, services, actions } = fixture();
    await actions.openAttachment(whole);
    await actions.openAttachment(whole);
    expect(services.openMeshFile).not.toHaveBeenCalled();
    expect(services.decryptMeshMessage).toHaveBeenCalledTimes(1);
    expect(services.openKestraSendAttachment).toHaveBeenCalledWith(
      "AAE=",
      "kestrasend.pdf",
      "application/octet-stream",
    );
    expect(store.get().preview?.filename).toBe("kestrasend.pdf");
  });

  it("marks the bubble with how much was read while its file is fetched; a second click fetches nothing more", async () => {
    let arrive: (file: OpenedFile) => void = () => undefined;
    let onProgress: (fraction: number | null) => void = () => undefined;
    const openMeshFile = vi.fn((_ticket, _id, _node, _signers, listener: typeof onProgress) => {
      onProgress = listener;
      return new Promise<OpenedFile>((resolve) => (arrive = resolve));
    });
    const listed = saved("f1", { message_type: "kestrasend", ciphertext: undefined });
    const { store, actions } = fixture({}, { openMeshFile });
    const opening = actions.openAttachment(listed);
    expect(store.get().openingFiles).toEqual(new Map([["f1", null]]));
    await vi.waitFor(() => expect(openMeshFile).toHaveBeenCalled());
    onProgress(0.3);
    expect(store.get().openingFiles).toEqual(new Map([["f1", 30]]));
    await actions.openAttachment(listed);
    expect(openMeshFile).toHaveBeenCalledTimes(1);
    arrive(opened());
    await opening;
    expect(store.get().openingFiles).toEqual(new Map());
    expect(store.get().preview).not.toBeNull();
  });

  it.each([
    [
      "the fetch or the opening fails",
      { openMeshFile: vi.fn(async () => Promise.reject(new Error("404"))) },
      undefined,
    ],
    ["decryption fails", { decryptMeshMessage: vi.fn(async () => Promise.reject(new Error("tag"))) }, "ct"],
    ["the plaintext is no file", { decryptMeshMessage: vi.fn(async () => "just text") }, "ct"],
  ])("shows the fixed alert when %s", async (_name, overrides, ciphertext) => {
    const { store, alerts, actions } = fixture({}, overrides);
    await actions.openAttachment(saved("f1", { message_type: "kestrasend", ciphertext }));
    expect(alerts).toEqual(["Impossibile aprire allegato KestraSend."]);
    expect(store.get().preview).toBeNull();
    expect(store.get().openingFiles).toEqual(new Map());
  });
});

describe("older pages", () => {
  const conversation = [saved("m5", { created_at: "2026-01-05" })];

  it("prepends the page asked for", async () => {
    const page = { messages: [saved("m4"), saved("m5")], hasMore: false };
    const { store, services, actions, setView } = fixture({}, { listMeshMessages: vi.fn(async () => page) });
    setView({ peerConversation: conversation, groupConversation: [], peerHasMore: true, groupHasMore: false });
    await actions.loadOlderMessages();
    expect(services.listMeshMessages).toHaveBeenCalledWith(expect.anything(), "node-1", "bea", {
      limit: 10,
      before: "2026-01-05",
    });
    expect(store.get()).toMatchObject({ olderPeerPagesLoaded: true, olderPeerHasMore: false, loadingOlder: false });
    expect(store.get().olderPeerMessages.map((m) => m.id)).toEqual(["m4", "m5"]);
  });

  it.each([
    ["another chat opened meanwhile", ["cleo"]],
    ["the same chat opened again after another one (A, B, A)", ["cleo", "bea"]],
  ])("never shows a late page in %s", async (_case, opened) => {
    let answer: (page: unknown) => void = () => undefined;
    const { store, actions, setView } = fixture(
      {},
      { listMeshMessages: vi.fn(() => new Promise((done) => (answer = done))) as never },
    );
    setView({ peerConversation: conversation, groupConversation: [], peerHasMore: true, groupHasMore: false });
    const loading = actions.loadOlderMessages();
    for (const id of opened) actions.openPeer({ ...bea, node_id: id });
    answer({ messages: [saved("m4")], hasMore: true });
    await loading;
    expect(store.get()).toMatchObject({ olderPeerMessages: [], olderPeerPagesLoaded: false, loadingOlder: false });
  });
});

describe("groups", () => {
  it.each([
    ["the creator deletes", team, "Delete group"],
    ["a member leaves", { ...team, creator_node_id: "other" }, "Leave group"],
  ])("%s after a confirmation naming the group", async (_name, group, title) => {
    const { store, services, refetch, actions } = fixture({ selectedGroup: group, selectedPeer: null });
    actions.deleteOrLeaveGroupConfirm(group);
    const pending = store.get().pendingConfirm;
    expect(pending?.title).toBe(title);
    expect(pending?.message.endsWith(" (Team)")).toBe(true);
    expect(services.deleteOrLeaveGroup).not.toHaveBeenCalled();
    await pending?.onConfirm();
    expect(services.deleteOrLeaveGroup).toHaveBeenCalledWith(expect.anything(), "g1", "node-1");
    expect(store.get().selectedGroup).toBeNull();
    expect(refetch.groupList).toHaveBeenCalled();
  });
});
