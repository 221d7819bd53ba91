import { generations } from "../foundation/generations";
import { QueryObserver } from "@tanstack/react-query";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { cryptoVault } from "../crypto";
import { coreClient, type CoreError } from "../foundation/coreClient";
import { loadSession, saveSession } from "../foundation/desktopBridge";
import { login } from "../requests/account";
import { type DocumentItem, toDocumentItem, uploadDocument } from "../requests/documents";
import { fetchActiveCall, startCall } from "../requests/calls";
import { listMeshPeers, type MeshPeer, sendMeshFile } from "../requests/mesh";
import { type StandIn, type TestNode, withStandIn } from "../requests/testing/standIn";
import type { ChatMessage } from "../messaging/messagingState";
import { type PollContext, polledQueries } from "./pollPlan";
import { appQueryClient } from "./queryClient";
import { type RootState, shellStateOf } from "./rootState";
import { standInPage } from "./testing/standInPage";
import { realPollFetchers } from "./realServices";

// Work in flight when the user locks or the session ends, against the stand-in core service with
// a delay on the request that carries it: whatever answers afterwards is wiped and shows nothing.

let standIn: StandIn;
let ana: TestNode;
let bea: TestNode;
let documents: DocumentItem[];
let beaPeer: MeshPeer;
let fileMessage: ChatMessage;

withStandIn(async (started) => {
  standIn = started;
  bea = await standIn.newNode("bea");
  ana = await standIn.newNode("ana");
  await standIn.befriend(ana, bea);
  beaPeer = (await listMeshPeers(generations.ticket(), ana.node.id)).find(
    (peer) => peer.node_id === bea.node.id,
  ) as MeshPeer;
  const bytes = new Uint8Array(200_000).map((_, i) => (i * 7) % 251);
  const sent = await sendMeshFile(generations.ticket(), ana.node.id, beaPeer, new File([bytes], "scan.bin"));
  // as a list page brings it: the file's ciphertext must be fetched whole
  fileMessage = { ...sent, ciphertext: undefined } as ChatMessage;
  documents = [];
  for (const name of ["plan.pdf", "budget.pdf"]) {
    documents.push(toDocumentItem(await uploadDocument(generations.ticket(), ana.node.id, new File([bytes], name))));
  }
});

beforeEach(() => cryptoVault.clearMemoryCache());

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

const page = (node: TestNode, state: Partial<RootState> = {}) => standInPage(standIn, node, state);

const registryEmpty = () => [cryptoVault.activeBuffers.length, cryptoVault.activeBlobUrls.length];

describe("a lock while something decrypted is on its way", () => {
  it("a KestraSend file: after the unlock no preview, nothing in the registry, no error", async () => {
    const { store, root, composer, alert } = page(bea);
    await standIn.inject({ path: `/api/mesh/messages/${fileMessage.id}`, delay_ms: 400 });
    const opening = composer.openAttachment(fileMessage);
    await pause(150);
    root.lockVault();
    await opening;
    store.update({ locked: false });
    expect(store.get().preview).toBeNull();
    expect(store.get().openingFiles).toEqual(new Map());
    expect(registryEmpty()).toEqual([0, 0]);
    expect(alert).not.toHaveBeenCalled();
  });

  it("an export: no save reaches the host and nothing stays in memory", async () => {
    const { root, vault, saveDownload, alert } = page(ana);
    await standIn.inject({ path: `/api/documents/${documents[0].id}/download-kvale`, delay_ms: 400 });
    const exporting = vault.exportDecrypted(documents[0]);
    await pause(150);
    root.lockVault();
    await exporting;
    expect(saveDownload).not.toHaveBeenCalled();
    expect(alert).not.toHaveBeenCalled();
    expect(registryEmpty()).toEqual([0, 0]);
  });

  it("a call being placed: it is hung up, never held, and no error shows", async () => {
    const { store, root, conversation, alert } = page(ana);
    await standIn.inject({ method: "POST", path: "/api/mesh/calls/offer", delay_ms: 400 });
    const calling = conversation.callPeer(beaPeer);
    await pause(150);
    root.lockVault();
    await calling;
    expect(store.get().activeCall).toBeNull();
    expect(alert).not.toHaveBeenCalled();
    let held = await fetchActiveCall(generations.ticket(), ana.node.id);
    for (let tries = 0; held && held.status !== "ended" && tries < 50; tries += 1) {
      await pause(20);
      held = await fetchActiveCall(generations.ticket(), ana.node.id);
    }
    expect(held === undefined || held.status === "ended").toBe(true);
  });
});

describe("an export that finished", () => {
  it("lets go of the plaintext once the save is done", async () => {
    const { vault, saveDownload } = page(ana);
    await vault.exportDecrypted(documents[0]);
    expect(saveDownload).toHaveBeenCalledOnce();
    await pause(0);
    expect(registryEmpty()).toEqual([0, 0]);
  });
});

describe("the end of a session while something is on its way", () => {
  it("a document opening: signed in again, no preview", async () => {
    const { store, root, vault, alert } = page(ana);
    await standIn.inject({ path: `/api/documents/${documents[0].id}/download-kvale`, delay_ms: 400 });
    const opening = vault.openDocument(documents[0]);
    await pause(150);
    await root.signOut();
    await opening;
    standIn.actAs(ana);
    store.update({ currentSession: ana.session });
    expect(store.get().preview).toBeNull();
    expect(alert).not.toHaveBeenCalled();
    expect(registryEmpty()).toEqual([0, 0]);
  });

  it("a held call is hung up while the token still signs the request: the other side sees it end", async () => {
    const { store, root } = page(ana);
    const started = await startCall(generations.ticket(), ana.node.id, beaPeer);
    started.sessionKey.fill(0);
    store.update({ activeCall: started.call, joinedCallId: started.call.id });
    await standIn.clearLog();
    await root.signOut();
    let hangUp = (await standIn.log()).find((entry) => entry.path.endsWith("/hangup"));
    for (let tries = 0; !hangUp && tries < 50; tries += 1) {
      await pause(20);
      hangUp = (await standIn.log()).find((entry) => entry.path.endsWith("/hangup"));
    }
    expect([hangUp?.status, hangUp?.bearer]).toEqual([200, ana.session.accessToken]);
    standIn.actAs(bea);
    const held = await fetchActiveCall(generations.ticket(), bea.node.id);
    expect(held === undefined || held.status === "ended").toBe(true);
  });

  it("the start-up profile refresh: after a reload the sign-in screen, and no session stored", async () => {
    standIn.actAs(ana);
    await saveSession(ana.session);
    await standIn.inject({ path: "/api/auth/me", delay_ms: 400 });
    const { store, root } = page(ana, { booting: true, currentSession: null, localNode: null });
    const restoring = root.restore();
    while (store.get().currentSession === null) await pause(10);
    await root.signOut();
    await restoring;
    expect(store.get().currentSession).toBeNull();
    expect(await loadSession()).toBeNull();

    const reloaded = page(ana, { booting: true, currentSession: null, localNode: null });
    await reloaded.root.restore();
    expect(shellStateOf(reloaded.store.get())).toBe("SIGNED_OUT");
  });

  it("account B after account A: none of A's documents or contacts is ever shown to B", async () => {
    const watch = (node: TestNode, seen: unknown[]) => {
      const ctx: PollContext = {
        signedIn: true,
        nodeId: node.node.id,
        locked: false,
        needsPinSetup: false,
        selectedPeerNodeId: null,
        selectedGroupId: null,
        chatShown: true,
        lookedAt: true,
      };
      const queries = polledQueries(ctx, realPollFetchers, () => {}).filter((query) =>
        ["documentsQuery", "friendsQuery"].includes(query.name),
      );
      const observers = queries.map(
        (query) => new QueryObserver(appQueryClient, { ...query, refetchInterval: false, refetchOnWindowFocus: false }),
      );
      const stops = observers.map((observer) => {
        seen.push(observer.getCurrentResult().data);
        return observer.subscribe((result) => seen.push(result.data));
      });
      const ready = () => observers.every((observer) => observer.getCurrentResult().isSuccess);
      return { ready, stop: () => stops.forEach((stop) => stop()) };
    };
    const asA = page(ana);
    const seenByA: unknown[] = [];
    const a = watch(ana, seenByA);
    while (!a.ready()) await pause(10);
    a.stop();
    await asA.root.signOut();

    standIn.actAs(bea);
    const seenByB: unknown[] = [];
    const b = watch(bea, seenByB);
    while (!b.ready()) await pause(10);
    b.stop();
    const shown = JSON.stringify(seenByB);
    expect(JSON.stringify(seenByA)).toContain(documents[0].id);
    for (const document of documents) expect(shown).not.toContain(document.id);
    expect(shown).not.toContain(bea.nickname);
  });
});

describe("the share dialog reopened on another document", () => {
  it("a grant lands only on the document it was started for", async () => {
    const { store, vault } = page(ana);
    await vault.openShareDialog(documents[0]);
    const target = store.get().shareTargets.find((entry) => entry.node_id === bea.node.id);
    expect(target).toBeDefined();
    await standIn.inject({ method: "POST", path: `/api/documents/${documents[0].id}/share`, delay_ms: 400 });
    const granting = vault.toggleNodeShare(target!);
    await pause(150);
    await vault.openShareDialog(documents[1]);
    await granting;
    expect(store.get().shareDocumentTarget?.id).toBe(documents[1].id);
    expect(store.get().documentShares).toEqual([]);
  });
});

describe("a call offer that a sign-out and another account's sign-in overtook", () => {
  const heldPaths = async () =>
    ((await standIn.api.call("GET", "/__test/held")).body.held as { path: string }[]).map((entry) => entry.path);

  it("is hung up with its own session's token; refused 401, it stays refused and the next session is untouched", async () => {
    const { store, root, conversation, alert } = page(ana);
    const offerPath = "/api/mesh/calls/offer";
    await standIn.inject({ method: "POST", path: offerPath, hold: true });
    // then the hang-up of the call it placed, whose id only the offer's answer names
    await standIn.inject({ method: "POST", path: "/api/mesh/calls/*", hold: true });
    const calling = conversation.callPeer(beaPeer);
    await vi.waitFor(async () => expect(await heldPaths()).toEqual([offerPath]));
    await root.signOut();
    standIn.actAs(bea);
    store.update({ currentSession: bea.session, localNode: bea.node });
    // The client has done all it will do with the hang-up once its failure has passed the client's own handling.
    const hungUp = new Promise<CoreError>((resolve) => {
      const watch = coreClient.interceptors.response.use(undefined, (error: CoreError) => {
        if (error.config?.url?.endsWith("/hangup")) {
          coreClient.interceptors.response.eject(watch);
          resolve(error);
        }
        throw error;
      });
    });
    const before = (await standIn.log()).length;
    await standIn.api.call("POST", "/__test/release");
    await calling;
    await vi.waitFor(async () => expect(await heldPaths()).toEqual([expect.stringMatching(/\/hangup$/)]));
    // Ana's session is over at the service too by the time the hang-up arrives.
    await standIn.api.call("POST", "/__test/expire-token", { token: ana.session.accessToken });
    await standIn.api.call("POST", "/__test/release");
    expect((await hungUp).response?.status).toBe(401);

    const after = (await standIn.log()).slice(before).filter((entry) => !entry.path.startsWith("/__test/"));
    expect(after.map((entry) => [entry.path, entry.status, entry.bearer])).toEqual([
      [offerPath, 201, ana.session.accessToken],
      [expect.stringMatching(/\/hangup$/), 401, ana.session.accessToken],
    ]);
    expect(coreClient.defaults.headers.common.Authorization).toBe(`Bearer ${bea.session.accessToken}`);
    expect(store.get().currentSession).toEqual(bea.session);
    expect(store.get().activeCall).toBeNull();
    expect(alert).not.toHaveBeenCalled();
    await fetchActiveCall(generations.ticket(), bea.node.id);
    expect((await standIn.lastRequest()).bearer).toBe(bea.session.accessToken);

    // Ana signs in afresh for the tests that follow.
    standIn.actAs(ana);
    ana.session.accessToken = (await login(generations.ticket(), ana.email, ana.password)).accessToken;
    standIn.actAs(ana);
  });
});
