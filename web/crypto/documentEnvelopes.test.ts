import { generations } from "../foundation/generations";
import { createHash } from "node:crypto";
import { resolveObjectURL } from "node:buffer";
import { beforeAll, describe, expect, it } from "vitest";
import { fromBase64, randomBytes, toBase64 } from "../foundation/codecs";
import { sealSync } from "./aesGcm";
import { envelopeOf, maxEnvelopeKeyCopies } from "./documentEnvelopes";
import { envelopeLabel, kemUnwrap, kemWrap } from "./kemWrap";
import { type ServerDecryption, testNode, type TestNode } from "./testFixtures";

const png = Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3, 4]);
const sha256Of = async (bytes: Uint8Array) => createHash("sha256").update(bytes).digest("hex");

type Copy = { kem_ciphertext: string; wrap_nonce: string; wrapped_data_key: string };

/** An envelope as the core service builds it: the file's base64 text under a data key. */
function envelope(file: Uint8Array, dataKey: Uint8Array, options: { base64Text?: string } = {}) {
  const nonce = randomBytes(12);
  const plaintext = new TextEncoder().encode(options.base64Text ?? toBase64(file));
  return {
    recipients: [] as Copy[],
    key_encapsulation: {} as Partial<Copy> & { recipient_key_origin?: string },
    content_encryption: { nonce: toBase64(nonce), ciphertext: toBase64(sealSync(dataKey, nonce, plaintext)) },
    metadata: { original_sha256: "", filename: "scan.png", content_type: "application/octet-stream" } as Record<
      string,
      string | undefined
    >,
    server_side: { kept: true },
  };
}

function copyFor(node: TestNode, dataKey: Uint8Array): Copy {
  const block = kemWrap(dataKey, node.kemPublicKey, envelopeLabel);
  return { kem_ciphertext: block.kemCiphertext, wrap_nonce: block.wrapNonce, wrapped_data_key: block.wrappedKey };
}

let server: ServerDecryption;
let mine: TestNode;
let other: TestNode;
let dataKey: Uint8Array;

beforeAll(async () => {
  server = { calls: [], answer: {} };
  [mine, other] = await Promise.all([testNode("mine", server), testNode("other")]);
  dataKey = randomBytes(32);
});

describe("decryptEnvelope", () => {
  it("opens with the first recipient copy that belongs to this node", async () => {
    const sealed = envelope(png, dataKey);
    sealed.recipients = [copyFor(other, dataKey), copyFor(mine, dataKey)];
    sealed.metadata.original_sha256 = await sha256Of(png);
    const preview = await mine.vault.decryptEnvelope(generations.ticket(), sealed, 42);
    expect(preview).toMatchObject({ filename: "scan.png", mimeType: "image/png", size: png.length });
    expect(preview.bytes).toEqual(png);
    expect(preview.sha256).toBe(await sha256Of(png));
    expect(mine.vault.activeBuffers).toContain(preview.bytes);
    expect(mine.vault.activeBlobUrls).toContain(preview.blobUrl);
    expect(await mine.vault.decryptDocument(generations.ticket(), sealed, 42)).toMatchObject({
      sha256: preview.sha256,
      size: preview.size,
    });
  });

  it("falls back to key_encapsulation and names a nameless document after its id", async () => {
    const sealed = envelope(png, dataKey);
    sealed.key_encapsulation = { ...copyFor(mine, dataKey), recipient_key_origin: "agent-local" };
    sealed.metadata.filename = undefined;
    const preview = await mine.vault.decryptEnvelope(generations.ticket(), sealed, 42);
    expect(preview.filename).toBe("document_42.pdf");
    expect(preview.mimeType).toBe("image/png");
  });

  it("decodes content whose base64 text has line breaks", async () => {
    const file = randomBytes(300);
    const sealed = envelope(file, dataKey, { base64Text: toBase64(file).replace(/(.{64})/g, "$1\r\n") });
    sealed.recipients = [copyFor(mine, dataKey)];
    expect((await mine.vault.decryptEnvelope(generations.ticket(), sealed, 1)).bytes).toEqual(file);
  });

  it("asks the core service when no copy belongs to this node and the origin is not agent-local", async () => {
    const sealed = envelope(png, dataKey);
    sealed.recipients = [copyFor(other, dataKey)];
    server.calls.length = 0;
    server.answer = { text: toBase64(png).replace(/(.{4})/g, "$1\n") };
    const preview = await mine.vault.decryptEnvelope(generations.ticket(), sealed, 7);
    expect(server.calls).toEqual([sealed]);
    expect(preview.bytes).toEqual(png);
  });

  it("refuses an agent-local document without a copy for this node and sends nothing", async () => {
    const sealed = envelope(png, dataKey);
    sealed.key_encapsulation = { ...copyFor(other, dataKey), recipient_key_origin: "agent-local" };
    server.calls.length = 0;
    await expect(mine.vault.decryptEnvelope(generations.ticket(), sealed, 7)).rejects.toThrow(
      "Questo nodo desktop non è autorizzato a decifrare il documento. Condividilo con questo nodo dall\u2019app o dal dispositivo proprietario.",
    );
    expect(server.calls).toEqual([]);
  });

  it.each([
    ["upper-case letters", async () => (await sha256Of(png)).toUpperCase()],
    ["another file's digest", async () => sha256Of(Uint8Array.of(1))],
  ])("fails the integrity check with %s and registers nothing", async (_, digest) => {
    const sealed = envelope(png, dataKey);
    sealed.recipients = [copyFor(mine, dataKey)];
    sealed.metadata.original_sha256 = await digest();
    const before = [mine.vault.activeBuffers.length, mine.vault.activeBlobUrls.length];
    await expect(mine.vault.decryptEnvelope(generations.ticket(), sealed, 1)).rejects.toThrow(
      "Integrità compromessa: hash SHA-256 non corrispondente.",
    );
    expect([mine.vault.activeBuffers.length, mine.vault.activeBlobUrls.length]).toEqual(before);
  });

  it("lets a content authentication failure under a found key propagate, without the core service", async () => {
    const sealed = envelope(png, dataKey);
    sealed.recipients = [copyFor(mine, dataKey)];
    sealed.content_encryption.ciphertext = toBase64(randomBytes(40));
    server.calls.length = 0;
    await expect(mine.vault.decryptEnvelope(generations.ticket(), sealed, 1)).rejects.toThrow();
    expect(server.calls).toEqual([]);
  });

  it("wipes the bytes and revokes the URL on clearMemoryCache", async () => {
    const sealed = envelope(png, dataKey);
    sealed.recipients = [copyFor(mine, dataKey)];
    const preview = await mine.vault.decryptEnvelope(generations.ticket(), sealed, 1);
    expect(resolveObjectURL(preview.blobUrl)).toBeDefined();
    mine.vault.clearMemoryCache();
    expect(preview.bytes.every((byte) => byte === 0)).toBe(true);
    expect(resolveObjectURL(preview.blobUrl)).toBeUndefined();
    expect([mine.vault.activeBuffers.length, mine.vault.activeBlobUrls.length]).toEqual([0, 0]);
  });
});

describe("sharing a document key", () => {
  it("gives a grant that the recipient opens with its own key, different on every call", async () => {
    const sealed = envelope(png, dataKey);
    sealed.recipients = [copyFor(mine, dataKey)];
    const grant = await mine.vault.wrapDocumentKeyForRecipient(sealed, other.kemPublicKey);
    expect(Object.keys(grant)).toEqual(["kem_algorithm", "kem_ciphertext", "wrapped_data_key", "wrap_nonce"]);
    const secretKey = fromBase64((await other.vault.ensureKeys()).kemSecretKey);
    const block = {
      kemCiphertext: grant.kem_ciphertext,
      wrapNonce: grant.wrap_nonce,
      wrappedKey: grant.wrapped_data_key,
    };
    expect(kemUnwrap(block, secretKey, envelopeLabel)).toEqual(dataKey);
    const again = await mine.vault.wrapDocumentKeyForRecipient(sealed, other.kemPublicKey);
    expect(again.kem_ciphertext).not.toBe(grant.kem_ciphertext);

    const shared = { ...sealed, recipients: [...sealed.recipients, grant] };
    expect((await other.vault.decryptEnvelope(generations.ticket(), shared, 1)).bytes).toEqual(png);
  });

  it("refuses without a copy for this node, with no server fallback", async () => {
    const sealed = envelope(png, dataKey);
    sealed.recipients = [copyFor(other, dataKey)];
    await expect(mine.vault.wrapDocumentKeyForRecipient(sealed, other.kemPublicKey)).rejects.toThrow(
      "Impossibile estrarre la chiave del documento: questo nodo desktop non possiede una chiave autorizzata per questo file.",
    );
  });

  it.each([
    ["no copy", undefined],
    ["an empty member", { kem_ciphertext: "", wrap_nonce: "AAAA", wrapped_data_key: "AAAA" }],
    ["malformed base64", { kem_ciphertext: "!!", wrap_nonce: "??", wrapped_data_key: "**" }],
  ])("tryUnwrapDataKeyFromBlock gives nothing for %s", async (_, copy) => {
    const secretKey = fromBase64((await mine.vault.ensureKeys()).kemSecretKey);
    expect(mine.vault.tryUnwrapDataKeyFromBlock(copy, secretKey)).toBeNull();
  });
});

describe("an envelope as it enters", () => {
  it("keeps the members it reads typed, leaves out copies that are no records, and passes the rest through", () => {
    const copy = { kem_ciphertext: "a", wrap_nonce: "b", wrapped_data_key: "c" };
    const ciphertext = Uint8Array.of(1, 2);
    expect(
      envelopeOf({
        recipients: [copy, "junk", null, { kem_ciphertext: 5 }],
        key_encapsulation: "none",
        content_encryption: { nonce: 7, ciphertext },
        metadata: { filename: ["x"], original_sha256: "ab" },
        document_id: "d1",
      }),
    ).toEqual({
      recipients: [copy, { kem_ciphertext: undefined, wrap_nonce: undefined, wrapped_data_key: undefined }],
      key_encapsulation: undefined,
      content_encryption: { nonce: undefined, ciphertext },
      metadata: { filename: undefined, content_type: undefined, original_sha256: "ab" },
      document_id: "d1",
    });
    expect(envelopeOf("no envelope")).toEqual({});
  });

  it("refuses more key copies than any real sharing makes, on entry and before trying any of them", async () => {
    const sealed = envelope(png, dataKey);
    sealed.recipients = Array.from({ length: maxEnvelopeKeyCopies }, () => copyFor(other, dataKey));
    sealed.recipients.push(copyFor(mine, dataKey));
    const tooMany = "Busta del documento non valida: troppe copie della chiave.";
    expect(() => envelopeOf(sealed)).toThrow(tooMany);
    server.calls.length = 0;
    await expect(mine.vault.decryptEnvelope(generations.ticket(), sealed, 1)).rejects.toThrow(tooMany);
    await expect(mine.vault.wrapDocumentKeyForRecipient(sealed, other.kemPublicKey)).rejects.toThrow(tooMany);
    expect(server.calls).toEqual([]);
  });
});
