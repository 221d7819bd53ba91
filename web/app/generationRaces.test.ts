import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cryptoVault } from "../crypto";
import { toBase64 } from "../foundation/codecs";
import { generations, isSuperseded } from "../foundation/generations";
import type { NodeRecord } from "../foundation/records";
import { wavFile } from "../foundation/testing/wavFile";
import { type DocumentItem, toDocumentItem, uploadDocument } from "../requests/documents";
import { answerCall, type CallSession, dictate, startCall } from "../requests/calls";
import { signerKeysOf } from "../crypto/signatureChecks";
import { listMeshPeers, type MeshPeer, sendMeshFile, sendMeshText } from "../requests/mesh";
import type { QuorumRequest } from "../requests/quorum";
import { type LoggedRequest, type StandIn, type TestNode, withStandIn } from "../requests/testing/standIn";
import type { ChatMessage } from "../messaging/messagingState";
import { fetchMyPendingQuorum, sendQuorumVote } from "../quorum/realQuorum";
import { castVote, singleVote } from "../quorum/voteFlow";
import { textsFor } from "../shared/texts";
import { withDictatedText } from "../voice/recorderValues";
import { createRecorderController } from "../voice/recorderController";
import { fakeVoiceHost } from "../voice/testing/fakeVoiceHost";
import type { RootState } from "./rootState";
import { type StandInPage, standInPage } from "./testing/standInPage";

// Every action that awaits, overtaken at each of its awaits (a request, a signature, an encryption, a worker job, a
// host command) by a lock, or by a sign-out after which another account signs in on the same page. Against the
// stand-in core service. The await is held until the lock or the sign-in has happened, then let go: the service
// holds a request (and says it holds it), the test holds a local step. Whatever the work does afterwards reaches
// neither the service nor the page: no request in the service's log, no alert, nothing in the state.

let standIn: StandIn;
let ana: TestNode;
let bea: TestNode;
let cleo: TestNode;
let beaPeer: MeshPeer;
let anaPeer: MeshPeer;
let document: DocumentItem;
let anaText: ChatMessage;
let fileMessage: ChatMessage;

withStandIn(async (started) => {
  standIn = started;
  bea = await standIn.newNode("bea");
  cleo = await standIn.newNode("cleo");
  ana = await standIn.newNode("ana");
  await standIn.befriend(ana, bea);
  standIn.actAs(bea);
  anaPeer = (await listMeshPeers(generations.ticket(), bea.node.id)).find(
    (peer) => peer.node_id === ana.node.id,
  ) as MeshPeer;
  standIn.actAs(ana);
  beaPeer = (await listMeshPeers(generations.ticket(), ana.node.id)).find(
    (peer) => peer.node_id === bea.node.id,
  ) as MeshPeer;
  const bytes = new Uint8Array(50_000).map((_, i) => (i * 7) % 251);
  anaText = (await sendMeshText(generations.ticket(), ana.node.id, beaPeer, "the old secret")) as ChatMessage;
  fileMessage = {
    ...(await sendMeshFile(generations.ticket(), ana.node.id, beaPeer, new File([bytes], "scan.bin"))),
  } as ChatMessage;
  document = toDocumentItem(await uploadDocument(generations.ticket(), ana.node.id, new File([bytes], "plan.pdf")));
});

/** The recording's stop, when a test holds it: the host answers once `answer` opens. */
let heldStop: { reached: ReturnType<typeof gate<void>>; answer: ReturnType<typeof gate<void>> } | undefined;

beforeEach(() => cryptoVault.clearMemoryCache());
afterEach(() => {
  vi.restoreAllMocks();
  heldStop = undefined;
});

const spoken = toBase64(wavFile(1, 8000));

/** A promise the test settles when it chooses. */
function gate<T = void>() {
  let open!: (value: T) => void;
  const opened = new Promise<T>((resolve) => (open = resolve));
  return { opened, open };
}

/** Where the work is held: a request the service holds, or a step of the page the test holds. */
type Await =
  | { request: { method: string; path: () => string; status?: number } }
  | { step: "encryptMeshPayload" | "signNodeChallenge" | "signQuorumVoteTranscript" | "signVoiceCallAnswer" }
  | { step: "createVoiceCallOffer" | "openHeldFile" | "grantHeldDocumentKey" }
  | { host: "stop" };

interface Held {
  /** Resolves once the work waits at the held await. */
  reached(): Promise<void>;
  /** Lets the work go on. */
  release(): Promise<void>;
  /** The held request, which was on its way before the work was overtaken. */
  request?: { method: string; path: string };
}

async function hold(at: Await): Promise<Held> {
  if ("request" in at) {
    const { method, status } = at.request;
    const path = at.request.path();
    await standIn.inject({ method, path, hold: true, ...(status ? { status } : {}) });
    return {
      request: { method, path },
      reached: () =>
        vi.waitFor(
          async () => {
            const held = (await standIn.api.call("GET", "/__test/held")).body.held as { path: string }[];
            expect(held.map((entry) => entry.path)).toContain(path);
          },
          { timeout: 30_000, interval: 20 },
        ),
      release: async () => void (await standIn.api.call("POST", "/__test/release")),
    };
  }
  if ("host" in at) {
    const stop = { reached: gate(), answer: gate() };
    heldStop = stop;
    return { reached: () => stop.reached.opened, release: async () => stop.answer.open() };
  }
  const reached = gate();
  const released = gate();
  const vault = cryptoVault as unknown as Record<string, (...args: unknown[]) => Promise<unknown>>;
  const original = vault[at.step].bind(cryptoVault);
  vi.spyOn(vault, at.step).mockImplementationOnce(async (...args: unknown[]) => {
    reached.open();
    await released.opened;
    return original(...args);
  });
  return { reached: () => reached.opened, release: async () => released.open() };
}

/** The recorder bar of the page's composer, on a host whose recording stops when the test lets it. */
function recorderOf(page: StandInPage) {
  const { host, answers } = fakeVoiceHost();
  answers.stop = async () => {
    const stop = heldStop;
    if (stop) {
      stop.reached.open(undefined);
      await stop.answer.opened;
    }
    return { wav_base64: spoken, duration_sec: 1, waveform: [0.5] };
  };
  return createRecorderController({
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
}

const dictation = (send: boolean) => async (page: StandInPage) => {
  const recorder = recorderOf(page);
  await recorder.startRecording("dictate");
  return recorder.finishDictation(send);
};

/** Work that ends as overtaken work does: quietly, or as `Superseded`, which no one shows. */
const quietly = (work: Promise<unknown>) =>
  work.then(
    () => undefined,
    (error: unknown) => {
      if (!isSuperseded(error)) throw error;
    },
  );

async function pendingVote(): Promise<QuorumRequest> {
  const body = { node_id: ana.node.id, policy_name: "Payments", action_summary: "Pay 25,000 EUR" };
  const created = (await standIn.api.call("POST", "/__test/quorum", body)).body;
  const pending = await fetchMyPendingQuorum(generations.ticket(), ana.node.id);
  return pending.find((request) => request.request_id === created.request_id) as QuorumRequest;
}

/** An approval as the quorum dialog casts it: one press, its ticket, the vote signed and sent. */
function approve(page: StandInPage, request: QuorumRequest) {
  const send = (ticket: Parameters<Parameters<ReturnType<typeof singleVote>>[0]>[0]) =>
    ticket.keep(
      castVote(
        (decision, verified) => sendQuorumVote(ticket, ana.node.id, request, decision, verified),
        "approve",
        true,
        textsFor("en"),
      ),
    );
  return singleVote(page.store)(async (ticket) => void (await send(ticket)));
}

/** Bea calls Ana, whose page holds the ringing call; Ana answers it as the call overlay does. */
async function answerIncoming(page: StandInPage) {
  standIn.actAs(bea);
  const placed = await startCall(generations.ticket(), bea.node.id, anaPeer);
  placed.sessionKey.fill(0);
  standIn.actAs(ana);
  const call: CallSession = { ...placed.call, status: "ringing" };
  page.store.update({ activeCall: call });
  const ticket = generations.ticket();
  return quietly(
    answerCall(ticket, call, ana.node.id, signerKeysOf([beaPeer])).then((started) => started.sessionKey.fill(0)),
  );
}

interface Race {
  action: string;
  at: Await;
  state?: () => Partial<RootState>;
  start(page: StandInPage): Promise<unknown>;
}

const inChat = () => ({ selectedPeer: beaPeer });
const failing = 500;
const editing = () => ({ ...inChat(), decryptedTexts: new Map([[anaText.id, "the old secret"]]) });
const edit = (page: StandInPage) => {
  page.composer.startEdit(anaText);
  return page.composer.sendOrEditMessage("the old secret, edited");
};
const sendFile = (page: StandInPage) => page.composer.sendAttachment([new File([new Uint8Array(3000)], "notes.bin")]);
const recordVoice = async (page: StandInPage) => {
  const recorder = recorderOf(page);
  await recorder.startRecording("voice");
  return recorder.sendRecordedVoice();
};
const upload = (page: StandInPage) => page.vault.uploadFiles([new File([new Uint8Array(2000)], "later.txt")]);
const share = async (page: StandInPage) => {
  await page.vault.openShareDialog(document);
  const target = page.store.get().shareTargets.find((entry) => entry.node_id === bea.node.id);
  return page.vault.toggleNodeShare(target!);
};
const challenge = { method: "POST", path: () => "/api/node-enrollment/challenge" };

const races: Race[] = [
  {
    action: "a text send that fails",
    at: { request: { method: "POST", path: () => "/api/mesh/send", status: failing } },
    state: inChat,
    start: (page) => page.composer.sendOrEditMessage("hello"),
  },
  {
    action: "a text send, at its encryption",
    at: { step: "encryptMeshPayload" },
    state: inChat,
    start: (page) => page.composer.sendOrEditMessage("hello"),
  },
  {
    action: "an edit of a decrypted message",
    at: { request: { method: "PUT", path: () => `/api/mesh/messages/${anaText.id}` } },
    state: editing,
    start: edit,
  },
  { action: "an edit, at its encryption", at: { step: "encryptMeshPayload" }, state: editing, start: edit },
  {
    action: "a KestraSend file send that fails",
    at: { request: { method: "POST", path: () => "/api/mesh/send", status: failing } },
    state: inChat,
    start: sendFile,
  },
  {
    action: "a KestraSend file send, at its encryption",
    at: { step: "encryptMeshPayload" },
    state: inChat,
    start: sendFile,
  },
  { action: "a voice note, at the recording's stop", at: { host: "stop" }, state: inChat, start: recordVoice },
  { action: "a voice note, at its encryption", at: { step: "encryptMeshPayload" }, state: inChat, start: recordVoice },
  {
    action: "a dictation",
    at: { request: { method: "POST", path: () => "/api/mesh/dictate" } },
    state: inChat,
    start: dictation(false),
  },
  {
    action: "a dictate-and-send",
    at: { request: { method: "POST", path: () => "/api/mesh/dictate" } },
    state: inChat,
    start: dictation(true),
  },
  {
    action: "a dictate-and-send, at its encryption",
    at: { step: "encryptMeshPayload" },
    state: inChat,
    start: dictation(true),
  },
  {
    action: "a new group",
    at: { request: { method: "POST", path: () => "/api/mesh/groups" } },
    state: () => ({ newGroupName: "team", newGroupMembers: [beaPeer.node_id], newGroupModalOpen: true }),
    start: (page) => page.submitNewGroup(),
  },
  {
    action: "a contact request",
    at: { request: { method: "POST", path: () => "/api/friends/request" } },
    start: (page) => page.contacts.requestContact(cleo.nickname),
  },
  {
    action: "a share grant, at the envelope's download",
    at: { request: { method: "GET", path: () => `/api/documents/${document.id}/download-kvale` } },
    start: share,
  },
  { action: "a share grant, at the key copy's making", at: { step: "grantHeldDocumentKey" }, start: share },
  {
    action: "a call offer that fails",
    at: { request: { method: "POST", path: () => "/api/mesh/calls/offer", status: failing } },
    start: (page) => page.conversation.callPeer(beaPeer),
  },
  {
    action: "a call offer, at its making",
    at: { step: "createVoiceCallOffer" },
    start: (page) => page.conversation.callPeer(beaPeer),
  },
  {
    action: "an incoming call answered, at the answer's signature",
    at: { step: "signVoiceCallAnswer" },
    start: answerIncoming,
  },
  {
    action: "an upload that fails",
    at: { request: { method: "POST", path: () => "/api/documents/encrypt-for-node", status: failing } },
    start: upload,
  },
  { action: "an upload, at its key proof's challenge", at: { request: challenge }, start: upload },
  { action: "an upload, at its key proof's signature", at: { step: "signNodeChallenge" }, start: upload },
  {
    action: "a quorum approval, at the vote's signature",
    at: { step: "signQuorumVoteTranscript" },
    start: async (page) => approve(page, await pendingVote()),
  },
  {
    action: "a quorum approval refused for the key, at the fresh key proof",
    at: { request: challenge },
    start: async (page) => {
      const request = await pendingVote();
      const path = `/api/quorum/requests/${request.request_id}/sign-node`;
      await standIn.inject({
        method: "POST",
        path,
        status: 400,
        body: { detail: "Firma ML-DSA-65 del voto non valida." },
      });
      return approve(page, request);
    },
  },
  {
    action: "a document rename that fails",
    at: { request: { method: "PATCH", path: () => `/api/documents/${document.id}/rename`, status: failing } },
    state: () => ({ renameTarget: { kind: "doc", id: document.id }, renameValue: "renamed.pdf" }),
    start: (page) => page.vault.submitRename(),
  },
  {
    action: "a document move that fails",
    at: { request: { method: "PATCH", path: () => `/api/documents/${document.id}/folder`, status: failing } },
    state: () => ({ moveTarget: document }),
    start: (page) => page.vault.moveToFolder(null),
  },
  {
    action: "a folder creation that fails",
    at: { request: { method: "POST", path: () => "/api/docspace/folders", status: failing } },
    state: () => ({ newFolderName: "archive", newFolderOpen: true }),
    start: (page) => page.vault.createFolder(undefined),
  },
  {
    action: "a contact request answered that fails",
    at: { request: { method: "POST", path: () => "/api/friends/f-1/accept", status: failing } },
    start: (page) => page.contacts.acceptRequest("f-1"),
  },
  {
    action: "a message deletion that fails",
    at: { request: { method: "DELETE", path: () => `/api/mesh/messages/${anaText.id}`, status: failing } },
    state: inChat,
    start: (page) => page.composer.deleteOwnMessage(anaText),
  },
  {
    action: "a document opening",
    at: { request: { method: "GET", path: () => `/api/documents/${document.id}/download-kvale` } },
    start: (page) => page.vault.openDocument(document),
  },
  {
    action: "a document opening, at the file worker's opening",
    at: { step: "openHeldFile" },
    start: (page) => page.vault.openDocument(document),
  },
  {
    action: "an export",
    at: { request: { method: "GET", path: () => `/api/documents/${document.id}/download-kvale` } },
    start: (page) => page.vault.exportDecrypted(document),
  },
  {
    action: "a KestraSend file opening",
    at: { request: { method: "GET", path: () => `/api/mesh/messages/${fileMessage.id}` } },
    start: (page) => page.composer.openAttachment(fileMessage),
  },
  {
    action: "a KestraSend file opening, at the file worker's opening",
    at: { step: "openHeldFile" },
    start: (page) => page.composer.openAttachment(fileMessage),
  },
  {
    action: "the node's owner check",
    at: { request: { method: "GET", path: () => "/api/documents/share-targets" } },
    start: (page) => {
      const unchecked: NodeRecord = { ...ana.node, ownerEmail: "", ownerId: "" };
      return page.root.reconcileDeviceOwner(unchecked, ana.email, ana.session.user.id ?? "");
    },
  },
];

const endings = {
  lock: (page: StandInPage) => page.root.lockVault(),
  /** Signs out, and another account signs in on the same page while the work still waits. */
  "sign-out": async (page: StandInPage) => {
    await page.root.signOut();
    standIn.actAs(bea);
    page.store.update({ currentSession: bea.session, localNode: bea.node });
  },
};

const sameRequest = (entry: LoggedRequest, request?: { method: string; path: string }) =>
  request !== undefined && entry.method === request.method && entry.path === request.path;

describe.each(Object.keys(endings) as (keyof typeof endings)[])("overtaken by a %s", (ending) => {
  it.each(races)("$action", async (race) => {
    const page = standInPage(standIn, ana, race.state?.());
    const held = await hold(race.at);
    const work = race.start(page);
    await held.reached();
    const before = (await standIn.log()).length;

    await endings[ending](page);
    await held.release();
    await work;

    const sent = (await standIn.log())
      .slice(before)
      .filter((entry) => !entry.path.startsWith("/__test/") && !sameRequest(entry, held.request))
      // the hang-up of a call the lock or the sign-out overtook is the one request that must still go out
      .filter((entry) => !entry.path.endsWith("/hangup"))
      .map((entry) => `${entry.method} ${entry.path} ${entry.status}`);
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
      activeCall: state.activeCall,
      busy: [state.sendingMessage, state.sendingFilePercent, state.vaultUploading, state.quorumVoteInFlight],
      registry: [cryptoVault.activeBuffers.length, cryptoVault.activeBlobUrls.length],
    }).toEqual({
      decryptedTexts: new Map(),
      composerText: "",
      editingMessage: null,
      preview: null,
      docShaById: new Map(),
      contactNotice: "",
      contactError: "",
      activeCall: null,
      busy: [false, null, false, false],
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
