import { beforeEach, describe, expect, it } from "vitest";
import { cryptoVault } from "../crypto";
import { toBase64 } from "../foundation/codecs";
import type { NodeRecord } from "../foundation/records";
import { wavFile } from "../foundation/testing/wavFile";
import { type DocumentItem, toDocumentItem, uploadDocument } from "../requests/documents";
import { dictate } from "../requests/calls";
import { listMeshPeers, type MeshPeer, sendMeshFile, sendMeshText } from "../requests/mesh";
import { type LoggedRequest, type StandIn, type TestNode, withStandIn } from "../requests/testing/standIn";
import type { ChatMessage } from "../messaging/messagingState";
import { withDictatedText } from "../voice/recorderValues";
import { createRecorderController } from "../voice/recorderController";
import { fakeVoiceHost } from "../voice/testing/fakeVoiceHost";
import type { RootState } from "./rootState";
import { type StandInPage, standInPage } from "./testing/standInPage";

// Every action that awaits a request or a host command, overtaken at that await by a lock, or by a
// sign-out after which another account signs in on the same page. Against the stand-in core
// service, with a delay on the awaited request: whatever answers late is dropped without a word.

let standIn: StandIn;
let ana: TestNode;
let bea: TestNode;
let cleo: TestNode;
let beaPeer: MeshPeer;
let document: DocumentItem;
let anaText: ChatMessage;
let fileMessage: ChatMessage;

withStandIn(async (started) => {
  standIn = started;
  bea = await standIn.newNode("bea");
  cleo = await standIn.newNode("cleo");
  ana = await standIn.newNode("ana");
  await standIn.befriend(ana, bea);
  beaPeer = (await listMeshPeers(ana.node.id)).find((peer) => peer.node_id === bea.node.id) as MeshPeer;
  const bytes = new Uint8Array(50_000).map((_, i) => (i * 7) % 251);
  anaText = (await sendMeshText(ana.node.id, beaPeer, "the old secret")) as ChatMessage;
  fileMessage = { ...(await sendMeshFile(ana.node.id, beaPeer, new File([bytes], "scan.bin"))) } as ChatMessage;
  document = toDocumentItem(await uploadDocument(ana.node.id, new File([bytes], "plan.pdf")));
});

beforeEach(() => cryptoVault.clearMemoryCache());

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const spoken = toBase64(wavFile(1, 8000));

/** The recorder bar of the page's composer, on a host whose recording answers `stop` after `stopMs`. */
function recorderOf(page: StandInPage, stopMs = 0) {
  const { host, answers } = fakeVoiceHost();
  answers.stop = () => pause(stopMs).then(() => ({ wav_base64: spoken, duration_sec: 1, waveform: [0.5] }));
  const recorder = createRecorderController({
    host,
    dictate,
    micAccessError: () => "no microphone",
    props: {
      disabled: false,
      sending: false,
      onSendVoice: page.composer.sendVoiceNote,
      onDictateText: (text) => page.store.update((now) => ({ composerText: withDictatedText(now.composerText, text) })),
      onDictateAndSend: page.composer.sendOrEditMessage,
    },
  });
  return recorder;
}

const dictation = (send: boolean) => async (page: StandInPage) => {
  const recorder = recorderOf(page);
  await recorder.startRecording("dictate");
  return recorder.finishDictation(send);
};

interface Race {
  action: string;
  /** The request the action awaits, held back by the service; none for a host command the test holds. */
  awaits?: { method: string; path: () => string; status?: number };
  state?: () => Partial<RootState>;
  start(page: StandInPage): Promise<unknown>;
}

const inChat = () => ({ selectedPeer: beaPeer });
const failing = 500;

const races: Race[] = [
  {
    action: "a text send that fails",
    awaits: { method: "POST", path: () => "/api/mesh/send", status: failing },
    state: inChat,
    start: (page) => page.composer.sendOrEditMessage("hello"),
  },
  {
    action: "an edit of a decrypted message",
    awaits: { method: "PUT", path: () => `/api/mesh/messages/${anaText.id}` },
    state: () => ({ ...inChat(), decryptedTexts: new Map([[anaText.id, "the old secret"]]) }),
    start: (page) => {
      page.composer.startEdit(anaText);
      return page.composer.sendOrEditMessage("the old secret, edited");
    },
  },
  {
    action: "a KestraSend file send that fails",
    awaits: { method: "POST", path: () => "/api/mesh/send", status: failing },
    state: inChat,
    start: (page) => page.composer.sendAttachment([new File([new Uint8Array(3000)], "notes.bin")]),
  },
  {
    action: "a voice note whose recording stops as the lock comes",
    state: inChat,
    start: async (page) => {
      const recorder = recorderOf(page, 300);
      await recorder.startRecording("voice");
      return recorder.sendRecordedVoice();
    },
  },
  {
    action: "a dictation",
    awaits: { method: "POST", path: () => "/api/mesh/dictate" },
    state: inChat,
    start: dictation(false),
  },
  {
    action: "a dictate-and-send",
    awaits: { method: "POST", path: () => "/api/mesh/dictate" },
    state: inChat,
    start: dictation(true),
  },
  {
    action: "a new group",
    awaits: { method: "POST", path: () => "/api/mesh/groups" },
    state: () => ({ newGroupName: "team", newGroupMembers: [beaPeer.node_id], newGroupModalOpen: true }),
    start: (page) => page.submitNewGroup(),
  },
  {
    action: "a contact request",
    awaits: { method: "POST", path: () => "/api/friends/request" },
    start: (page) => page.contacts.requestContact(cleo.nickname),
  },
  {
    action: "a share grant",
    awaits: { method: "GET", path: () => `/api/documents/${document.id}/download-kvale` },
    start: async (page) => {
      await page.vault.openShareDialog(document);
      const target = page.store.get().shareTargets.find((entry) => entry.node_id === bea.node.id);
      return page.vault.toggleNodeShare(target!);
    },
  },
  {
    action: "a call offer that fails",
    awaits: { method: "POST", path: () => "/api/mesh/calls/offer", status: failing },
    start: (page) => page.conversation.callPeer(beaPeer),
  },
  {
    action: "an upload that fails",
    awaits: { method: "POST", path: () => "/api/documents/encrypt-for-node", status: failing },
    start: (page) => page.vault.uploadFiles([new File([new Uint8Array(2000)], "later.txt")]),
  },
  {
    action: "a document rename that fails",
    awaits: { method: "PATCH", path: () => `/api/documents/${document.id}/rename`, status: failing },
    state: () => ({ renameTarget: { kind: "doc", id: document.id }, renameValue: "renamed.pdf" }),
    start: (page) => page.vault.submitRename(),
  },
  {
    action: "a document move that fails",
    awaits: { method: "PATCH", path: () => `/api/documents/${document.id}/folder`, status: failing },
    state: () => ({ moveTarget: document }),
    start: (page) => page.vault.moveToFolder(null),
  },
  {
    action: "a folder creation that fails",
    awaits: { method: "POST", path: () => "/api/docspace/folders", status: failing },
    state: () => ({ newFolderName: "archive", newFolderOpen: true }),
    start: (page) => page.vault.createFolder(undefined),
  },
  {
    action: "a contact request answered that fails",
    awaits: { method: "POST", path: () => "/api/friends/f-1/accept", status: failing },
    start: (page) => page.contacts.acceptRequest("f-1"),
  },
  {
    action: "a message deletion that fails",
    awaits: { method: "DELETE", path: () => `/api/mesh/messages/${anaText.id}`, status: failing },
    state: inChat,
    start: (page) => page.composer.deleteOwnMessage(anaText),
  },
  {
    action: "a document opening",
    awaits: { method: "GET", path: () => `/api/documents/${document.id}/download-kvale` },
    start: (page) => page.vault.openDocument(document),
  },
  {
    action: "an export",
    awaits: { method: "GET", path: () => `/api/documents/${document.id}/download-kvale` },
    start: (page) => page.vault.exportDecrypted(document),
  },
  {
    action: "a KestraSend file opening",
    awaits: { method: "GET", path: () => `/api/mesh/messages/${fileMessage.id}` },
    start: (page) => page.composer.openAttachment(fileMessage),
  },
  {
    action: "the node's owner check",
    awaits: { method: "GET", path: () => "/api/documents/share-targets" },
    start: (page) => {
      const unchecked: NodeRecord = { ...ana.node, ownerEmail: "", ownerId: "" };
      return page.root.reconcileDeviceOwner(unchecked, ana.email, ana.session.user.id ?? "");
    },
  },
];

const endings = {
  /** Locks, then unlocks once the work has ended. */
  lock: async (page: StandInPage, work: Promise<unknown>) => {
    page.root.lockVault();
    await work;
    page.store.update({ locked: false });
  },
  /** Signs out, and another account signs in on the same page before the work ends. */
  "sign-out": async (page: StandInPage, work: Promise<unknown>) => {
    await page.root.signOut();
    standIn.actAs(bea);
    page.store.update({ currentSession: bea.session, localNode: bea.node });
    await work;
  },
};

const sameRequest = (entry: LoggedRequest, method: string, path: string) =>
  entry.method === method && entry.path === path;

describe.each(Object.keys(endings) as (keyof typeof endings)[])("overtaken by a %s", (ending) => {
  it.each(races)("$action", async (race) => {
    const page = standInPage(standIn, ana, race.state?.());
    const awaited = race.awaits && { method: race.awaits.method, path: race.awaits.path() };
    if (awaited)
      await standIn.inject({ ...awaited, delay_ms: 400, ...(race.awaits?.status ? { status: failing } : {}) });
    const work = race.start(page);
    await pause(150);
    const before = (await standIn.log()).length;

    await endings[ending](page, work);
    // whatever the work would send next has had the time to reach the service
    await pause(450);

    const sent = (await standIn.log())
      .slice(before)
      .filter((entry) => !awaited || !sameRequest(entry, awaited.method, awaited.path))
      .filter((entry) => !entry.path.endsWith("/hangup"))
      .map((entry) => `${entry.method} ${entry.path}`);
    expect(sent).toEqual([]);
    expect(page.alert).not.toHaveBeenCalled();
    expect(page.saveDownload).not.toHaveBeenCalled();
    const state = page.store.get();
    expect({
      decryptedTexts: state.decryptedTexts,
      composerText: state.composerText,
      editingMessage: state.editingMessage,
      preview: state.preview,
      docShaById: state.docShaById,
      contactNotice: state.contactNotice,
      contactError: state.contactError,
      registry: [cryptoVault.activeBuffers.length, cryptoVault.activeBlobUrls.length],
    }).toEqual({
      decryptedTexts: new Map(),
      composerText: "",
      editingMessage: null,
      preview: null,
      docShaById: new Map(),
      contactNotice: "",
      contactError: "",
      registry: [0, 0],
    });
    if (ending === "sign-out") {
      expect(state.selectedGroup).toBeNull();
      expect(state.selectedPeer).toBeNull();
      expect(state.localNode).toEqual(bea.node);
      expect(state.currentSession).toEqual(bea.session);
    }
  });
});
