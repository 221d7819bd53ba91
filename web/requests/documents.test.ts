import { generations } from "../foundation/generations";
import { createHash } from "node:crypto";
import { describe, expect, it } from "vitest";
import { coreClient } from "../foundation/coreClient";
import { requestEnrollToken } from "./account";
import {
  deleteDocument,
  downloadEnvelope,
  grantDocumentKey,
  listDocuments,
  listDocumentShares,
  listShareTargets,
  moveDocument,
  openDocumentFile,
  renameDocument,
  revokeDocumentShare,
  shareDocument,
  toDocumentItem,
  uploadDocument,
} from "./documents";
import { enrollNode } from "./enrolment";
import { createFolder } from "./folders";
import { installWebView } from "../foundation/testing/fakeWebView";
import { failure, type StandIn, type TestNode, withStandIn } from "./testing/standIn";
import { transferPolicy } from "../foundation/http/transfer";
import { cryptoVault } from "../crypto";

let standIn: StandIn;
let ana: TestNode;
let bea: TestNode;

withStandIn(async (started) => {
  standIn = started;
  bea = await standIn.newNode("bea");
  ana = await standIn.newNode("ana");
  await standIn.befriend(ana, bea);
});

const sha256 = (bytes: Uint8Array) => createHash("sha256").update(bytes).digest("hex");

function sampleFile(size = 3000, name = "relazione.pdf", type = "application/pdf") {
  const bytes = new Uint8Array(size).map((_, i) => (i * 7) % 256);
  return { bytes, file: new File([bytes], name, { type }) };
}

describe("toDocumentItem", () => {
  it.each([
    ["an empty original name and no name", { original_filename: "", name: null }, { name: "document" }],
    ["original_size 0 beside size 500", { original_size: 0, size: 500 }, { size: 0 }],
    [
      "no owner, type or algorithm",
      {},
      { owner: "Vault", mimeType: "application/octet-stream", kemAlgorithm: "ML-KEM-768" },
    ],
    ["no status", {}, { status: "encrypted", sharedWithMe: false, sharesCount: 0 }],
    ["shares_count as the text 3", { shares_count: "3" }, { sharesCount: 0 }],
    [
      "only created_at and sha256",
      { created_at: "2026-01-02T03:04:05Z", sha256: "ab" },
      { updatedAt: "2026-01-02T03:04:05Z", sha256: "ab" },
    ],
  ])("maps a document with %s", (_case, fields, expected) => {
    expect(toDocumentItem({ id: "d1", ...fields })).toMatchObject(expected);
  });
});

describe("upload, list and envelopes", () => {
  it("uploads one multipart part into the root with node_id only, and opens the envelope with a SHA-256 match", async () => {
    const { bytes, file } = sampleFile();
    const document = await uploadDocument(generations.ticket(), ana.node.id, file);
    const sent = await standIn.lastRequest();
    expect([sent.method, sent.path, sent.query]).toEqual([
      "POST",
      "/api/documents/encrypt-for-node",
      { node_id: ana.node.id },
    ]);
    expect(sent.body).toEqual({
      parts: [{ name: "file", filename: "relazione.pdf", content_type: "application/pdf", size: 3000 }],
    });
    expect(document).toMatchObject({ original_filename: "relazione.pdf", original_sha256: sha256(bytes) });

    const envelope = await downloadEnvelope(generations.ticket(), document.id);
    expect((await standIn.lastRequest()).path).toBe(`/api/documents/${document.id}/download-kvale`);
    expect((envelope.recipients as unknown[]).length).toBe(1);
    const preview = await cryptoVault.decryptEnvelope(generations.ticket(), envelope, document.id);
    expect(preview.sha256).toBe(sha256(bytes));
    expect([...preview.bytes]).toEqual([...bytes]);
    expect((await listDocuments(generations.ticket())).map((item) => item.id)).toContain(document.id);
  });

  it("opens a document off the page into a view of the answer, nothing else of it left", async () => {
    // past 1 MiB, so that the base64 is decoded in slices over its own bytes
    const { bytes, file } = sampleFile((3 << 20) + 5, "scansione.pdf", "application/pdf");
    const document = await uploadDocument(generations.ticket(), ana.node.id, file);
    await standIn.clearLog();
    const read: (number | null)[] = [];
    const preview = await openDocumentFile(generations.ticket(), document.id, (fraction) => read.push(fraction));
    expect(preview).toMatchObject({ sha256: sha256(bytes), filename: "scansione.pdf", mimeType: "application/pdf" });
    expect(preview.size).toBe(bytes.length);
    expect(Buffer.from(preview.bytes).equals(Buffer.from(bytes))).toBe(true);
    expect(read.at(-1)).toBe(1);
    expect((await standIn.log()).map((entry) => entry.path)).toEqual([`/api/documents/${document.id}/download-kvale`]);
    // the answer's buffer keeps the file, but nothing of the decrypted base64 it was decoded from
    const answer = Buffer.from(preview.bytes.buffer);
    expect(answer.includes(Buffer.from(Buffer.from(bytes).toString("base64").slice(-200, -136)))).toBe(false);
    expect(preview.blobUrl).toMatch(/^blob:/);
  });

  it("refuses a document whose digest differs, and one the service no longer has", async () => {
    const document = await uploadDocument(generations.ticket(), ana.node.id, sampleFile(2000).file);
    await standIn.api.call("POST", `/__test/spoil-digest`, { document_id: document.id });
    await expect(openDocumentFile(generations.ticket(), document.id)).rejects.toThrow(
      "Integrità compromessa: hash SHA-256 non corrispondente.",
    );
    await deleteDocument(generations.ticket(), document.id);
    expect((await failure(openDocumentFile(generations.ticket(), document.id)))?.response?.data.detail).toBe(
      "Documento non trovato.",
    );
  });

  it("reports how much of an upload was sent and of an envelope read, up to the whole", async () => {
    const { file } = sampleFile(3 * 1024 * 1024);
    const sent: (number | null)[] = [];
    const document = await uploadDocument(generations.ticket(), ana.node.id, file, null, (fraction) =>
      sent.push(fraction),
    );
    const read: (number | null)[] = [];
    await downloadEnvelope(generations.ticket(), document.id, (fraction) => read.push(fraction));
    for (const fractions of [sent, read]) {
      expect(fractions.length).toBeGreaterThan(0);
      expect(fractions.at(-1)).toBe(1);
      expect(fractions).toEqual([...fractions].sort((a, b) => (a ?? 0) - (b ?? 0)));
    }
  });

  it("opens through the service when this node holds no copy of its own", async () => {
    const { bytes, file } = sampleFile(1000, "nota.txt", "text/plain");
    const document = await uploadDocument(generations.ticket(), ana.node.id, file);
    // a second computer of the same account: new keys, no key copy in the envelope
    const { storage } = installWebView();
    await requestEnrollToken(generations.ticket());
    const token = (await standIn.api.call("GET", `/__test/enroll-token?email=${encodeURIComponent(ana.email)}`)).body
      .token;
    const laptop = { ...ana, storage, node: await enrollNode(generations.ticket(), token, "laptop", ana.email, "") };
    standIn.actAs(laptop);
    await standIn.clearLog();
    const preview = await cryptoVault.decryptEnvelope(
      generations.ticket(),
      await downloadEnvelope(generations.ticket(), document.id),
      document.id,
    );
    expect(preview.sha256).toBe(sha256(bytes));
    expect((await standIn.log()).map((entry) => entry.path)).toEqual([
      `/api/documents/${document.id}/download-kvale`,
      "/api/envelope/decrypt-text",
    ]);
    // opened from the list, it falls back to the service as well, with the envelope fetched once
    await standIn.clearLog();
    expect((await openDocumentFile(generations.ticket(), document.id)).sha256).toBe(sha256(bytes));
    expect((await standIn.log()).map((entry) => entry.path)).toEqual([
      `/api/documents/${document.id}/download-kvale`,
      "/api/envelope/decrypt-text",
    ]);
  });

  it("refuses an envelope decryption for a document of another account", async () => {
    const document = await uploadDocument(generations.ticket(), ana.node.id, sampleFile().file);
    const envelope = await downloadEnvelope(generations.ticket(), document.id);
    standIn.actAs(bea);
    await expect(cryptoVault.decryptEnvelope(generations.ticket(), envelope, document.id)).rejects.toMatchObject({
      response: { status: 404 },
    });
  });

  it("uploads into a folder with folder_id, and refuses an unknown folder or node", async () => {
    const folder = await createFolder(generations.ticket(), "Contratti", "personal");
    await uploadDocument(generations.ticket(), ana.node.id, sampleFile().file, folder.id);
    expect((await standIn.lastRequest()).query).toEqual({ node_id: ana.node.id, folder_id: folder.id });
    const noFolder = await failure(uploadDocument(generations.ticket(), ana.node.id, sampleFile().file, "missing"));
    expect([noFolder?.response?.status, noFolder?.response?.data.detail]).toEqual([404, "Cartella non trovata."]);
    const foreignNode = await failure(uploadDocument(generations.ticket(), bea.node.id, sampleFile().file));
    expect(foreignNode?.response?.status).toBe(403);
  });

  it("moves to the root with null, renames with a clean name, deletes and leaves deleted ones out", async () => {
    const folder = await createFolder(generations.ticket(), "Archivio", "personal");
    const document = await uploadDocument(generations.ticket(), ana.node.id, sampleFile().file, folder.id);
    await moveDocument(generations.ticket(), document.id, null);
    expect((await standIn.lastRequest()).body).toEqual({ folder_id: null });
    await renameDocument(generations.ticket(), document.id, "bilancio.pdf");
    expect((await standIn.lastRequest()).body).toEqual({ name: "bilancio.pdf" });
    expect((await listDocuments(generations.ticket())).find((item) => item.id === document.id)).toMatchObject({
      name: "bilancio.pdf",
    });
    await deleteDocument(generations.ticket(), document.id);
    expect((await listDocuments(generations.ticket())).some((item) => item.id === document.id)).toBe(false);
    const gone = await failure(downloadEnvelope(generations.ticket(), document.id));
    expect([gone?.response?.status, gone?.response?.data.detail]).toEqual([404, "Documento non trovato."]);
  });
});

describe("sharing", () => {
  it("re-wraps the key for the contact's node, which then opens the document locally", async () => {
    const { bytes, file } = sampleFile(5000, "foto.png", "image/png");
    const document = await uploadDocument(generations.ticket(), ana.node.id, file);
    const target = (await listShareTargets(generations.ticket())).find((t) => t.node_id === bea.node.id);
    expect(target).toMatchObject({ owner_email: bea.email });
    const grant = await grantDocumentKey(generations.ticket(), document.id, target!.kem_public_key);
    const share = await shareDocument(generations.ticket(), document.id, { recipient_node_id: bea.node.id, ...grant });
    const sent = await standIn.lastRequest();
    expect(Object.keys(sent.body)).toEqual([
      "recipient_node_id",
      "kem_algorithm",
      "kem_ciphertext",
      "wrapped_data_key",
      "wrap_nonce",
    ]);
    expect(share.recipient_node_id).toBe(bea.node.id);
    expect(await listDocumentShares(generations.ticket(), document.id)).toEqual([
      expect.objectContaining({ recipient_node_id: bea.node.id }),
    ]);

    standIn.actAs(bea);
    expect((await listDocuments(generations.ticket())).find((item) => item.id === document.id)).toMatchObject({
      sharedWithMe: true,
    });
    await standIn.clearLog();
    const preview = await cryptoVault.decryptEnvelope(
      generations.ticket(),
      await downloadEnvelope(generations.ticket(), document.id),
      document.id,
    );
    expect(preview.sha256).toBe(sha256(bytes));
    expect((await standIn.log()).some((entry) => entry.path === "/api/envelope/decrypt-text")).toBe(false);
    expect(
      (await failure(shareDocument(generations.ticket(), document.id, { recipient_node_id: ana.node.id, ...grant })))
        ?.response?.status,
    ).toBe(403);

    standIn.actAs(ana);
    await revokeDocumentShare(generations.ticket(), document.id, bea.node.id);
    expect((await standIn.lastRequest()).path).toBe(`/api/documents/${document.id}/share/${bea.node.id}`);
    standIn.actAs(bea);
    expect((await failure(downloadEnvelope(generations.ticket(), document.id)))?.response?.status).toBe(404);
  });

  it("takes answers without `targets` or `shares` as empty lists", async () => {
    await standIn.inject({ path: "/api/documents/share-targets", status: 200, body: {} });
    expect(await listShareTargets(generations.ticket())).toEqual([]);
    await standIn.inject({ path: "/api/documents/x/shares", status: 200, body: {} });
    expect(await listDocumentShares(generations.ticket(), "x")).toEqual([]);
  });

  it("puts ids into paths percent-encoded, and sends none that could name another resource", async () => {
    const error = await failure(revokeDocumentShare(generations.ticket(), "a b", "%2e%2e"));
    expect((await standIn.lastRequest()).path).toBe("/api/documents/a%20b/share/%252e%252e");
    expect(error?.response?.status).toBe(404);
    const before = await standIn.lastRequest();
    for (const node of ["..", ".", "", "c/d", "c\\d", "c?d", "c#d", "c\nd"]) {
      await expect(revokeDocumentShare(generations.ticket(), "doc1", node)).rejects.toThrow(
        "The id cannot stand in a request path",
      );
    }
    expect(await standIn.lastRequest()).toEqual(before);
  });
});

describe("large transfers", () => {
  it("outlast the whole-exchange time-out while the answer comes, and fail when nothing moves", async () => {
    const document = await uploadDocument(generations.ticket(), ana.node.id, sampleFile().file);
    const path = `/api/documents/${document.id}/download-kvale`;
    const wholeExchange = coreClient.defaults.timeout;
    const stall = transferPolicy.stallMs;
    try {
      coreClient.defaults.timeout = 100;
      transferPolicy.stallMs = 2000;
      await standIn.inject({ path, delay_ms: 400 });
      expect((await downloadEnvelope(generations.ticket(), document.id)).document_id).toBe(document.id);
      transferPolicy.stallMs = 150;
      await standIn.inject({ path, delay_ms: 600 });
      const error = await failure(downloadEnvelope(generations.ticket(), document.id));
      expect([error?.message, error?.code, error?.response]).toEqual([
        "timeout of 150ms exceeded",
        "ECONNABORTED",
        undefined,
      ]);
    } finally {
      coreClient.defaults.timeout = wholeExchange;
      transferPolicy.stallMs = stall;
    }
  });
});
