import type { Ticket } from "../foundation/generations";
import { describe, expect, it, vi } from "vitest";
import { generations } from "../foundation/generations";
import type { DecryptedPreview } from "../crypto/previews";
import { type DocumentItem, toDocumentItem } from "../requests/documents";
import type { VaultRoot } from "./vaultState";
import { createStore } from "../shared/store";
import { vaultTestState } from "./testing/vaultStore";
import { node, session } from "../foundation/testing/records";
import { favouritesStorageKey, readFavourites } from "./favourites";
import { perFileLimitBytes } from "../shared/fileLimit";
import { createVaultActions } from "./vaultActions";
import type { VaultServices } from "./vaultServices";

const preview = (fields: Partial<DecryptedPreview> = {}): DecryptedPreview => ({
  blobUrl: "blob:x",
  bytes: new Uint8Array([1]),
  sha256: "ab".repeat(32),
  filename: "report.pdf",
  mimeType: "application/pdf",
  size: 1,
  ...fields,
});

const doc = (fields: Partial<DocumentItem> = {}): DocumentItem => ({
  ...toDocumentItem({ id: "d1", original_filename: "report.pdf", owner_email: "ana@example.org" }),
  ...fields,
});

function fixture(overrides: Partial<VaultServices> = {}, state: Partial<VaultRoot> = {}) {
  const log: string[] = [];
  const step =
    (name: string, value?: unknown) =>
    (...args: unknown[]): Promise<never> => {
      // neither the work's ticket nor a progress listener is part of what was asked
      const asked = args.filter((arg) => typeof arg !== "function" && !(arg as Partial<Ticket> | null)?.keep);
      log.push([name, ...asked.map((arg) => (typeof arg === "object" && arg ? "…" : String(arg)))].join(":"));
      // each fake answers whatever its request promises
      return Promise.resolve(value) as Promise<never>;
    };
  const services: VaultServices = {
    uploadDocument: step("upload"),
    proveNodeKey: step("prove", true),
    openDocumentFile: step("open", preview()),
    renameDocument: step("renameDocument"),
    moveDocument: step("move"),
    deleteDocument: step("delete"),
    createFolder: step("createFolder"),
    renameFolder: step("renameFolder"),
    deleteFolder: step("deleteFolder"),
    listShareTargets: step("targets", []),
    listDocumentShares: step("shares", []),
    grantDocumentKey: step("grant", {
      kem_algorithm: "ML-KEM-768",
      kem_ciphertext: "c",
      wrapped_data_key: "k",
      wrap_nonce: "n",
    }),
    shareDocument: step("share", { recipient_node_id: "node-2" }),
    revokeDocumentShare: step("revoke"),
    saveDownload: vi.fn(() => Promise.resolve()),
    releasePreview: vi.fn(),
    copyText: step("copy"),
    refetch: step("refetch"),
    alert: vi.fn(),
    ...overrides,
  };
  const store = createStore<VaultRoot>({
    ...vaultTestState(),
    currentSession: session(),
    localNode: node(),
    ...state,
  });
  const storage = new Map<string, string>();
  const page = {
    getItem: (key: string) => storage.get(key) ?? null,
    setItem: (k: string, v: string) => storage.set(k, v),
  };
  return { store, services, log, storage, actions: createVaultActions(store, services, page) };
}

const file = (name: string, size: number) => ({ name, size }) as File;

describe("uploads", () => {
  it("sends nothing and alerts once when any file of the batch is over the limit", async () => {
    const { actions, services, log } = fixture();
    await actions.uploadFiles([file("a", 1), file("b", perFileLimitBytes + 1), file("c", 1)]);
    expect(log).toEqual([]);
    expect(services.alert).toHaveBeenCalledExactlyOnceWith("200 MB limit per KestraSend transfer.");
  });

  it("proves the node key once, then sends each file in order into the open folder, and refetches", async () => {
    const { actions, log, store } = fixture({}, { currentFolderId: "f1" });
    await actions.uploadFiles([file("a", perFileLimitBytes), file("b", 2)]);
    expect(log).toEqual(["prove:node-1", "upload:node-1:…:f1", "upload:node-1:…:f1", "refetch:documents"]);
    expect(store.get().vaultUploading).toBe(false);
  });

  it("shows how much of the batch was sent, each file weighted by its size, and nothing once done", async () => {
    const seen: (number | null)[] = [];
    const { actions, store } = fixture({
      uploadDocument: async (_ticket, _node, upload, _folder, onProgress) => {
        onProgress?.(upload.name === "a" ? 0.5 : 1);
        seen.push(store.get().vaultUploadPercent);
      },
    });
    await actions.uploadFiles([file("a", 3), file("b", 1)]);
    expect(seen).toEqual([37, 100]);
    expect(store.get()).toMatchObject({ vaultUploading: false, vaultUploadPercent: null });
  });

  it("drops the rest of the batch after a failure and shows the service's detail", async () => {
    const upload = vi.fn().mockRejectedValueOnce({ response: { data: { detail: "Quota" } } });
    const { actions, services } = fixture({ uploadDocument: upload });
    await actions.uploadFiles([file("a", 1), file("b", 1)]);
    expect(upload).toHaveBeenCalledOnce();
    expect(services.alert).toHaveBeenCalledWith("Quota");
  });
});

describe("opening and export", () => {
  it("shows the preview and remembers its digest", async () => {
    const { actions, store } = fixture();
    await actions.openDocument(doc());
    expect(store.get().preview?.filename).toBe("report.pdf");
    expect(store.get().docShaById).toEqual(new Map([["d1", "ab".repeat(32)]]));
    expect(store.get().openingDocId).toBeNull();
  });

  it("shows a digest mismatch as the crypto vault words it, with no preview and no digest kept", async () => {
    const mismatch = new Error("Integrità compromessa: hash SHA-256 non corrispondente.");
    const { actions, store, services } = fixture({ openDocumentFile: () => Promise.reject(mismatch) });
    await actions.openDocument(doc());
    expect(services.alert).toHaveBeenCalledWith(mismatch.message);
    expect(store.get()).toMatchObject({ preview: null, docShaById: new Map(), openingDocId: null });
  });

  it("shows how much of the envelope was read while it comes, the spinner alone while that is unknown", async () => {
    const seen: (number | null)[] = [];
    const { actions, store } = fixture({
      openDocumentFile: async (_ticket, _id, onProgress) => {
        for (const fraction of [null, 0.6]) {
          onProgress?.(fraction);
          seen.push(store.get().openingDocPercent);
        }
        return preview();
      },
    });
    await actions.openDocument(doc());
    expect(seen).toEqual([null, 60]);
    expect(store.get()).toMatchObject({ openingDocId: null, openingDocPercent: null });
  });

  it("ignores a second opening while one runs", async () => {
    const { actions, log } = fixture({}, { openingDocId: "other" });
    await actions.openDocument(doc());
    expect(log).toEqual([]);
  });

  it("wipes and does not show a file whose opening a lock overtook", async () => {
    const opened = preview();
    const { actions, store, services } = fixture({
      openDocumentFile: async () => {
        generations.advance();
        return opened;
      },
    });
    await actions.openDocument(doc());
    expect(store.get()).toMatchObject({ preview: null, docShaById: new Map() });
    expect(services.releasePreview).toHaveBeenCalledWith(opened);
    expect(services.alert).not.toHaveBeenCalled();
  });

  it("exports under the cleaned file name", async () => {
    const { actions, services } = fixture({ openDocumentFile: () => Promise.resolve(preview({ filename: "../.." })) });
    await actions.exportDecrypted(doc());
    expect(services.saveDownload).toHaveBeenCalledWith("blob:x", "document");
  });
});

describe("rename, move and delete", () => {
  it("stores only the cleaned last part of a path-like document name", async () => {
    const { actions, log, store } = fixture(
      {},
      { renameTarget: { kind: "doc", id: "d1" }, renameValue: " ../etc/passwd " },
    );
    await actions.submitRename();
    expect(log).toEqual(["renameDocument:d1:passwd", "refetch:documents"]);
    expect(store.get()).toMatchObject({ renameTarget: null, renameValue: "", renameBusy: false });
  });

  it("refuses a name of blanks and keeps the dialog open on a failure", async () => {
    const blank = fixture({}, { renameTarget: { kind: "folder", id: "f1" }, renameValue: "   " });
    await blank.actions.submitRename();
    expect(blank.log).toEqual([]);
    const failing = fixture(
      { renameFolder: () => Promise.reject({ response: { data: { detail: "Nome già usato." } } }) },
      { renameTarget: { kind: "folder", id: "f1" }, renameValue: "Taxes" },
    );
    await failing.actions.submitRename();
    expect(failing.services.alert).toHaveBeenCalledWith("Nome già usato.");
    expect(failing.store.get().renameTarget).toEqual({ kind: "folder", id: "f1" });
  });

  it("moves the document of the dialog and closes it", async () => {
    const { actions, log, store } = fixture({}, { moveTarget: doc() });
    await actions.moveToFolder(null);
    expect(log).toEqual(["move:d1:null", "refetch:documents"]);
    expect(store.get().moveTarget).toBeNull();
  });

  it.each([
    ["the body's detail", { response: { data: { detail: "D", message: "M" } } }, "D"],
    [
      "the error's own message before the body's message",
      Object.assign(new Error("Request failed with status code 409"), { response: { data: { message: "M" } } }),
      "Request failed with status code 409",
    ],
    ["the fixed text", { response: { data: { message: "M" } } }, "Error"],
  ])("a failed rename or move shows %s", async (_, thrown, text) => {
    const renaming = fixture(
      { renameDocument: () => Promise.reject(thrown) },
      { renameTarget: { kind: "doc", id: "d1" }, renameValue: "x" },
    );
    await renaming.actions.submitRename();
    const moving = fixture({ moveDocument: () => Promise.reject(thrown) }, { moveTarget: doc() });
    await moving.actions.moveToFolder(null);
    expect([renaming.services.alert, moving.services.alert].map((alert) => vi.mocked(alert).mock.calls)).toEqual([
      [[text]],
      [[text]],
    ]);
  });

  it.each([
    ["a document shared with me", doc({ sharedWithMe: true }), false],
    ["a document of another e-mail", doc({ owner: "bea@example.org" }), false],
    ["my document under another letter case", doc({ owner: "ANA@Example.org" }), true],
  ])("asks before deleting only the owner's documents: %s", async (_, document, asks) => {
    const { actions, store, services, log } = fixture();
    actions.confirmDeleteDocument(document);
    const pending = store.get().pendingConfirm;
    expect(pending !== null).toBe(asks);
    if (!asks) {
      expect(services.alert).toHaveBeenCalledWith("Only the document owner is authorized to delete this file.");
      return;
    }
    expect(pending?.message).toBe('Permanently delete "report.pdf"?');
    await pending?.onConfirm();
    expect(log).toEqual(["delete:d1", "refetch:documents"]);
  });
});

describe("folders and favourites", () => {
  it("creates a folder in the open folder with the first company and keeps the dialog on a failure", async () => {
    const tree = { folders: [], companies: [{ id: "c1" }], hasOrganization: true };
    const { actions, log, store } = fixture(
      {},
      { newFolderOpen: true, newFolderName: " Legal ", currentFolderId: "f1" },
    );
    await actions.createFolder(tree);
    expect(log).toEqual(["createFolder:Legal:personal:f1:c1", "refetch:docspace-tree"]);
    expect(store.get()).toMatchObject({ newFolderOpen: false, newFolderName: "" });

    const failing = fixture(
      { createFolder: () => Promise.reject(new Error("x")) },
      { newFolderOpen: true, newFolderName: "Legal" },
    );
    await failing.actions.createFolder(tree);
    expect(failing.services.alert).toHaveBeenCalledWith("Error");
    expect(failing.store.get()).toMatchObject({ newFolderOpen: true, newFolderName: "Legal" });
  });

  it("toggles a favourite in memory and in storage, twice back to the start", () => {
    const { actions, store, storage } = fixture();
    actions.toggleFavourite("d1");
    expect(storage.get(favouritesStorageKey)).toBe('["d1"]');
    actions.toggleFavourite("d1");
    expect(store.get().favouriteDocIds).toEqual([]);
    expect(storage.get(favouritesStorageKey)).toBe("[]");
  });

  it.each([
    ["nothing stored", null, []],
    ["unreadable JSON", "{", []],
    ["a value that is not a list", '{"a":1}', []],
    ["a list", '["d1","gone"]', ["d1", "gone"]],
  ])("reads favourites from %s", (_, stored, expected) => {
    expect(readFavourites({ getItem: () => stored, setItem: () => undefined })).toEqual(expected);
  });
});

describe("sharing", () => {
  const targets = [
    { node_id: "node-1", node_name: "This desk", kem_public_key: "k1" },
    { node_id: "node-2", node_name: "Bea's laptop", kem_public_key: "k2" },
  ];

  it("never offers this node and loads the current grants", async () => {
    const { actions, store } = fixture({
      listShareTargets: () => Promise.resolve(targets),
      listDocumentShares: () => Promise.resolve([{ recipient_node_id: "node-2" }]),
    });
    await actions.openShareDialog(doc());
    expect(store.get().shareTargets.map((target) => target.node_id)).toEqual(["node-2"]);
    expect(store.get().documentShares).toEqual([{ recipient_node_id: "node-2" }]);
  });

  it("grants with a fresh envelope re-wrapped for the target, then revokes after the service confirms", async () => {
    const { actions, store, log } = fixture({}, { shareDocumentTarget: doc() });
    await actions.toggleNodeShare(targets[1]);
    expect(log).toEqual(["grant:d1:k2", "share:d1:…", "refetch:documents"]);
    expect(store.get().documentShares).toEqual([{ recipient_node_id: "node-2" }]);
    log.length = 0;
    await actions.toggleNodeShare(targets[1]);
    expect(log).toEqual(["revoke:d1:node-2", "refetch:documents"]);
    expect(store.get()).toMatchObject({ documentShares: [], shareTogglingNodeId: null });
  });

  it("shows the refusal when this node holds no key copy and sends no share", async () => {
    const refusal = new Error(
      "Impossibile estrarre la chiave del documento: questo nodo desktop non possiede una chiave autorizzata per questo file.",
    );
    const { actions, services, log, store } = fixture(
      { grantDocumentKey: () => Promise.reject(refusal) },
      { shareDocumentTarget: doc() },
    );
    await actions.toggleNodeShare(targets[1]);
    expect(services.alert).toHaveBeenCalledWith(refusal.message);
    expect(log).toEqual([]);
    expect(store.get().documentShares).toEqual([]);
  });
});
