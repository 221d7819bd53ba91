import { afterEach, describe, expect, it, vi } from "vitest";
import type { DecryptedPreview } from "../crypto/previews";
import { toDocumentItem } from "../requests/documents";
import type { ChatMessage } from "../messaging/messagingState";
import { leftCall, mirrorActiveCall } from "./heldCall";
import { mergeProfile } from "./restoreFlow";
import { type CallSession, type RootState, shellStateOf } from "./rootState";
import { node, rootFixture, session } from "./testing/fakeServices";

const en = { deviceSwitched: /previously linked to another account/ };

describe("start-up restore", () => {
  it.each([
    {
      name: "nothing stored: signed out",
      stored: {},
      expected: { signedIn: false, node: null, screen: "SIGNED_OUT" },
    },
    {
      name: "a session without token still drives the node check: another owner's node is removed",
      stored: { session: session({ accessToken: "" }), node: node({ ownerEmail: "bob@example.org" }) },
      expected: { signedIn: false, node: null, screen: "SIGNED_OUT", notice: true },
    },
    {
      name: "an owner e-mail differing only in case and blanks keeps the node",
      stored: { session: session(), node: node({ ownerEmail: "  ANA@example.ORG " }) },
      targets: [{ node_id: "node-1", owner_email: "ana@example.org" }],
      expected: { signedIn: true, node: "node-1", screen: "PIN_CHECK" },
    },
    {
      name: "a pending node the service does not list is kept",
      stored: { session: session(), node: node({ trustStatus: "pending" }) },
      expected: { signedIn: true, node: "node-1", screen: "PIN_CHECK" },
    },
    {
      name: "a verified node the service does not list is removed",
      stored: { session: session(), node: node() },
      expected: { signedIn: true, node: null, screen: "NO_NODE", notice: true },
    },
    {
      name: "a listed node of another owner is removed",
      stored: { session: session(), node: node({ ownerEmail: "" }) },
      targets: [{ node_id: "node-1", owner_email: "bob@example.org" }],
      expected: { signedIn: true, node: null, screen: "NO_NODE", notice: true },
    },
    {
      name: "a failed share-target lookup keeps the node",
      stored: { session: session(), node: node() },
      targets: "fail" as const,
      expected: { signedIn: true, node: "node-1", screen: "PIN_CHECK" },
    },
  ])("$name", async ({ stored, targets, expected }) => {
    const { store, actions, log } = rootFixture({
      loadSession: () => Promise.resolve(stored.session ?? null),
      loadNodeRecord: () => Promise.resolve(stored.node ?? null),
      listShareTargets: () => (targets === "fail" ? Promise.reject(new Error("down")) : Promise.resolve(targets ?? [])),
    });
    await actions.restore();
    const state = store.get();
    expect(state.booting).toBe(false);
    expect(state.currentSession !== null).toBe(expected.signedIn);
    expect(state.localNode?.id ?? null).toBe(expected.node);
    expect(shellStateOf(state)).toBe(expected.screen);
    expect(log.includes("clearNodeRecord") && log.includes("clearPqcKeys")).toBe(expected.notice === true);
    if (expected.notice) expect(state.deviceNotice).toMatch(en.deviceSwitched);
  });

  it.each([
    ["the key bundle cannot be read", { generateDeviceIdentity: () => Promise.reject(new SyntaxError("bad")) }],
    ["the session record is not JSON", { loadSession: () => Promise.reject(new SyntaxError("bad")) }],
  ])("stops early and shows sign-in when %s", async (_name, overrides) => {
    const { store, actions } = rootFixture({ loadNodeRecord: () => Promise.resolve(node()), ...overrides });
    await actions.restore();
    expect(store.get()).toMatchObject({ booting: false, currentSession: null, localNode: null });
  });

  it("sets the token, starts the re-login, merges the profile and stores it", async () => {
    const { store, actions, services } = rootFixture({
      loadSession: () => Promise.resolve(session()),
      fetchMe: () => Promise.resolve({ id: "u1", email: "ana@example.org", first_name: "Ana", nickname: "ana" }),
      silentRelogin: vi.fn(() => Promise.reject(new Error("no credentials"))),
    });
    await actions.restore();
    expect(services.setAuthToken).toHaveBeenCalledWith("token-a");
    expect(services.silentRelogin).toHaveBeenCalledOnce();
    const merged = store.get().currentSession;
    expect(merged?.user).toEqual({
      id: "u1",
      email: "ana@example.org",
      firstName: "Ana",
      lastName: undefined,
      fullName: "Ana Rossi",
      nickname: "ana",
      role: "user",
    });
    expect(services.saveSession).toHaveBeenCalledWith(merged);
  });

  it("rewrites a listed node without owner with the e-mail as the service spells it and the account id", async () => {
    const { store, actions, services } = rootFixture({
      loadSession: () => Promise.resolve(session()),
      loadNodeRecord: () => Promise.resolve(node({ ownerEmail: "", ownerId: "" })),
      fetchMe: () => Promise.resolve({ id: "u9", email: "Ana@Example.org" }),
      listShareTargets: () => Promise.resolve([{ node_id: "node-1", owner_email: "ana@example.org" }]),
    });
    await actions.restore();
    expect(store.get().localNode).toMatchObject({ ownerEmail: "Ana@Example.org", ownerId: "u9" });
    expect(services.saveNodeRecord).toHaveBeenCalledWith(expect.objectContaining({ ownerId: "u9" }));
  });
});

describe("mergeProfile", () => {
  it("keeps stored values the reply leaves out, except the names and nickname it always takes", () => {
    const stored = session({ user: { id: "u1", email: "a@b.cc", fullName: "A", nickname: "old", role: "admin" } });
    expect(mergeProfile(stored, { full_name: "", last_name: "B" }).user).toEqual({
      id: "u1",
      email: "a@b.cc",
      firstName: undefined,
      lastName: "B",
      fullName: "A",
      nickname: undefined,
      role: "admin",
    });
  });
});

describe("PIN status", () => {
  it.each([
    [
      "a PIN exists",
      () => Promise.resolve({ has_pin: true, biometric_available: false, failed_attempts: 0 }),
      "LOCKED",
    ],
    [
      "no PIN yet",
      () => Promise.resolve({ has_pin: false, biometric_available: false, failed_attempts: 0 }),
      "PIN_SETUP",
    ],
    ["the read fails", () => Promise.reject("Comando non disponibile."), "LOCKED"],
  ])("%s gives %s, and never the main layout before", async (_name, getVaultPinStatus, screen) => {
    const { store, actions } = rootFixture({ getVaultPinStatus }, { booting: false, localNode: node() });
    store.update({ currentSession: session() });
    expect(shellStateOf(store.get())).toBe("PIN_CHECK");
    const reading = actions.refreshPinStatus("token-a");
    expect(shellStateOf(store.get())).toBe("PIN_CHECK");
    await reading;
    expect(shellStateOf(store.get())).toBe(screen);
  });

  it("drops an answer for a session that ended meanwhile, and a session end clears the flags", async () => {
    let answer: (value: { has_pin: boolean; biometric_available: boolean; failed_attempts: number }) => void = () => {};
    const { store, actions } = rootFixture(
      { getVaultPinStatus: () => new Promise((resolve) => (answer = resolve)) },
      { booting: false, localNode: node(), currentSession: session() },
    );
    const reading = actions.refreshPinStatus("token-a");
    store.update({ currentSession: null });
    await actions.refreshPinStatus(null);
    answer({ has_pin: true, biometric_available: false, failed_attempts: 0 });
    await reading;
    expect(store.get()).toMatchObject({ locked: false, needsPinSetup: false, pinStatusPending: false });
  });
});

const preview: DecryptedPreview = {
  blobUrl: "blob:x",
  bytes: new Uint8Array([1]),
  sha256: "ab",
  filename: "a.txt",
  mimeType: "text/plain",
  size: 1,
};
const call: CallSession = { id: "call-1", status: "active" };

describe("what a lock wipes and keeps", () => {
  const busy = {
    booting: false,
    currentSession: session(),
    localNode: node(),
    activeTab: "mesh" as const,
    activeCall: call,
    joinedCallId: "call-1",
    preview,
    decryptedTexts: new Map([["m1", "hello"]]),
    selectedPeer: { node_id: "peer-1", kem_public_key: "k" },
    renameTarget: { kind: "doc" as const, id: "d1" },
    moveTarget: toDocumentItem({ id: "d1" }),
    detailsDocument: toDocumentItem({ id: "d1" }),
    shareDocumentTarget: toDocumentItem({ id: "d1" }),
    pendingConfirm: { title: "t", message: "m", onConfirm: async () => {} },
    composerText: "hello, edited",
    editingMessage: { id: "m1" } as ChatMessage,
    docShaById: new Map([["d1", "ab12"]]),
    quorumVoteInFlight: true,
  };

  it("empties plaintext, the call and the vault dialogs, hangs up, and keeps tab, chat and confirmation", () => {
    const { store, actions, services, log } = rootFixture({}, busy);
    actions.lockVault();
    expect(store.get()).toMatchObject({
      locked: true,
      activeCall: null,
      joinedCallId: null,
      leftCallIds: ["call-1"],
      preview: null,
      decryptedTexts: new Map(),
      renameTarget: null,
      moveTarget: null,
      detailsDocument: null,
      shareDocumentTarget: null,
      // what held decrypted text outside the decrypted maps, and the vote in flight
      composerText: "",
      editingMessage: null,
      docShaById: new Map(),
      quorumVoteInFlight: false,
      activeTab: "mesh",
      selectedPeer: { node_id: "peer-1", kem_public_key: "k" },
      pendingConfirm: busy.pendingConfirm,
      currentSession: busy.currentSession,
    });
    expect(services.cancelVoiceRecording).toHaveBeenCalledOnce();
    expect(services.cancelExports).toHaveBeenCalledOnce();
    expect(services.hangUpCall).toHaveBeenCalledWith(expect.anything(), "call-1", "node-1");
    expect(log).toContain("clearMemoryCache");
  });

  it("with no call and no node only cancels the recorder, wipes and sets the flag", () => {
    const { store, actions, services } = rootFixture(
      { cancelVoiceRecording: () => Promise.reject("not recording") },
      { booting: false },
    );
    actions.lockVault();
    expect(services.hangUpCall).not.toHaveBeenCalled();
    expect(services.clearMemoryCache).toHaveBeenCalledOnce();
    expect(store.get().locked).toBe(true);
  });
});

describe("paths that end a session or the node share one wipe", () => {
  const live = {
    booting: false,
    currentSession: session(),
    localNode: node(),
    activeCall: call,
    preview,
    decryptedTexts: new Map([["m1", "hello"]]),
    authPassword: "secret-pw",
    passwordForm: { current: "old-pw", next: "new-pw", success: "", error: "", busy: false },
    pendingConfirm: { title: "t", message: "m", onConfirm: async () => {} },
    // what each feature holds of the account
    shareTargets: [{ node_id: "peer-1", kem_public_key: "k" }],
    documentShares: [{ recipient_node_id: "peer-1" }],
    docShaById: new Map([["d1", "ab"]]),
    currentFolderId: "f1",
    enrollToken: "KV-TOKEN",
    directoryResults: [{ nickname: "bea" }] as RootState["directoryResults"],
    newGroupMembers: ["peer-1"],
    pendingQuorumRequests: [{ request_id: "q1" }] as unknown as RootState["pendingQuorumRequests"],
    selectedPeer: { node_id: "peer-1", kem_public_key: "k" } as RootState["selectedPeer"],
  };
  const wiped = {
    activeCall: null,
    preview: null,
    decryptedTexts: new Map(),
    authPassword: "",
    pendingConfirm: null,
    passwordForm: { current: "", next: "", success: "", error: "", busy: false },
    shareTargets: [],
    documentShares: [],
    docShaById: {},
    currentFolderId: null,
    enrollToken: "",
    directoryResults: [],
    newGroupMembers: [],
    pendingQuorumRequests: [],
    selectedPeer: null,
  };

  it.each([
    ["sign-out", "signOut", { currentSession: null }],
    ["the final 401", "onUnauthorized", { currentSession: null }],
    ["a device reset", "resetDeviceIdentity", { localNode: null }],
    ["unlinking the node", "unlinkNode", { localNode: null, deviceNotice: "" }],
  ] as const)("%s", async (_name, action, result) => {
    const { store, actions, services } = rootFixture({}, live);
    const ending = actions[action]();
    // in the same turn, before the stored records are deleted: nothing can start in between
    expect(store.get()).toMatchObject({ ...wiped, ...result });
    await ending;
    expect(store.get()).toMatchObject({ ...wiped, ...result });
    expect(services.clearMemoryCache).toHaveBeenCalled();
    expect(services.clearQueries).toHaveBeenCalled();
    expect(services.hangUpCall).toHaveBeenCalledWith(expect.anything(), "call-1", "node-1");
  });

  it("sign-out cancels the exports, hangs up while the token is set, wipes in the same turn, then clears the stores; the node stays", async () => {
    const { store, actions, log } = rootFixture({}, live);
    const signingOut = actions.signOut();
    // before the first await: nothing of the session is left for work that starts now
    expect(store.get()).toMatchObject({ ...wiped, currentSession: null });
    await signingOut;
    expect(log).toEqual([
      "cancelExports",
      "hangUpCall",
      "setAuthToken:null",
      "clearMemoryCache",
      "clearQueries",
      "clearSession",
      "clearCredentials",
    ]);
    expect(store.get().localNode?.id).toBe("node-1");
  });

  it("the final 401 keeps the stored credentials", async () => {
    const { actions, log } = rootFixture({}, live);
    await actions.onUnauthorized();
    expect(log).not.toContain("clearCredentials");
  });
});

describe("heartbeat results", () => {
  afterEach(() => vi.useRealTimers());

  it("a success marks the held node verified and stores it", async () => {
    const { store, actions, services } = rootFixture({}, { localNode: node({ trustStatus: "pending" }) });
    await actions.heartbeatSucceeded("node-1", new Date("2026-12-17T06:00:00.000Z"));
    expect(store.get().localNode).toMatchObject({
      trustStatus: "verified",
      lastHeartbeatAt: "2026-12-17T06:00:00.000Z",
    });
    expect(services.saveNodeRecord).toHaveBeenCalledOnce();
  });

  it("a success for a node that was removed meanwhile writes nothing back", async () => {
    const { store, actions, services } = rootFixture({}, { localNode: null });
    await actions.heartbeatSucceeded("node-1", new Date());
    expect(store.get().localNode).toBeNull();
    expect(services.saveNodeRecord).not.toHaveBeenCalled();
  });

  it("a success that arrives while the node is being removed writes nothing back", async () => {
    let finishDelete = () => {};
    const { store, actions, services } = rootFixture(
      { clearNodeRecord: () => new Promise<void>((resolve) => (finishDelete = resolve)) },
      { localNode: node() },
    );
    const unlinked = actions.unlinkNode();
    await actions.heartbeatSucceeded("node-1", new Date());
    finishDelete();
    await unlinked;
    expect(services.saveNodeRecord).not.toHaveBeenCalled();
    expect(store.get().localNode).toBeNull();
  });

  it.each([
    [404, true],
    [403, true],
    [400, true],
    [500, false],
    [undefined, false],
  ])("a failure with status %s removes the node: %s", async (status, removed) => {
    const { store, actions, log } = rootFixture(
      {},
      { localNode: node(), selectedPeer: { node_id: "p", kem_public_key: "k" } },
    );
    const error = status === undefined ? new Error("timeout") : { response: { status } };
    await actions.heartbeatFailed("node-1", error);
    expect(store.get().localNode === null).toBe(removed);
    expect(store.get().selectedPeer === null).toBe(removed);
    expect(log.includes("clearPqcKeys")).toBe(removed);
  });
});

describe("active-call mirror", () => {
  const held: CallSession = { id: "c1", status: "ringing", answer_signature: null, extra: 1 };
  it.each([
    ["same id, status and signature keeps the held object", held, { ...held, extra: 2 }, held],
    ["a new status replaces it", held, { ...held, status: "active" }, "data"],
    ["an ended report changes nothing", held, { ...held, status: "ended" }, held],
    ["no data yet changes nothing", held, undefined, held],
    ["null clears it", held, null, null],
    ["a first call is taken", null, held, "data"],
    ["a call this node left is dropped though reported active", held, { ...held, status: "active" }, null, ["c1"]],
    ["a call this node left is not taken again", null, { ...held, status: "active" }, null, ["c0", "c1"]],
    ["another call is taken after one was left", null, { ...held, id: "c2" }, "data", ["c1"]],
  ] as const)("%s", (_name, before, data, expected, left: readonly string[] = []) => {
    const result = mirrorActiveCall(before, data as CallSession | null | undefined, left);
    expect(result).toBe(expected === "data" ? data : expected);
  });

  it("leaving a call forgets the answer and keeps the latest left calls", () => {
    const state = {
      activeCall: held,
      joinedCallId: "c1",
      leftCallIds: Array.from({ length: 20 }, (_, i) => `old${i}`),
    };
    const after = leftCall(state, "c1");
    expect(after.activeCall).toBeNull();
    expect(after.joinedCallId).toBeNull();
    expect(after.leftCallIds).toHaveLength(20);
    expect(after.leftCallIds.at(-1)).toBe("c1");
    expect(leftCall({ ...state, activeCall: { ...held, id: "c9" } }, "c1").activeCall?.id).toBe("c9");
  });
});

describe("preferences and preview", () => {
  it("stores the idle minutes and language", () => {
    const { store, actions, storage } = rootFixture();
    actions.changeIdleMinutes(10);
    actions.changeUiLanguage("de");
    expect(store.get()).toMatchObject({ idleMinutes: 10, uiLanguage: "de" });
    expect(Object.fromEntries(storage)).toEqual({ kv_desktop_idle_mins: "10", kv_desktop_lang: "de" });
  });

  it("closing a preview releases only that preview", () => {
    const { store, actions, services } = rootFixture({}, { preview });
    actions.closePreview();
    expect(store.get().preview).toBeNull();
    expect(services.releasePreview).toHaveBeenCalledWith(preview);
    expect(services.clearMemoryCache).not.toHaveBeenCalled();
  });
});
