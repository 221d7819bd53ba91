import { randomFillSync } from "node:crypto";
import { beforeAll, describe, expect, it } from "vitest";
import { toBase64 } from "../foundation/codecs";
import { kestraSendContent } from "./messagePayloads";
import { evenPieces } from "../crypto/byteStream";
import { senderSigningKeyField } from "../crypto/signatureChecks";
import { registeredKeys, signingKeyOf, testNode, type TestNode } from "../crypto/testFixtures";

// A file is read, encoded and sealed a slice at a time; what peers receive must still be exactly
// the one-piece form: the JSON text of the whole payload, sealed once, base64 once.

let [a, b] = [] as TestNode[];
beforeAll(async () => void ([a, b] = await Promise.all(["alpha", "beta"].map((id) => testNode(id)))));

const randomFile = (size: number, name: string, type = "") => {
  const bytes = new Uint8Array(size);
  randomFillSync(bytes);
  return { bytes, file: new File([bytes], name, { type }) };
};

const payloadText = (bytes: Uint8Array, filename: string, mimeType: string) =>
  JSON.stringify({ filename, mimeType, size: bytes.length, base64: toBase64(bytes) });

async function streamText(content: ReturnType<typeof kestraSendContent>["plaintext"]) {
  const chunks: Uint8Array[] = [];
  for await (const piece of content.pieces()) chunks.push(piece.slice());
  return { text: Buffer.concat(chunks).toString("utf8"), length: content.length };
}

describe("a file's payload made while the file is read", () => {
  // around the read slice (2.25 MiB) and the sealed piece (3 MiB)
  it.each([
    [0, "vuoto.bin"],
    [1, "uno.txt"],
    [(9 << 18) + 1, "fattura è.pdf"],
    [(3 << 20) * 2 + 7, "archivio 📦.zip"],
  ])("of %i bytes is exactly the JSON text of the whole payload", async (size, name) => {
    const { bytes, file } = randomFile(size, name, "application/zip");
    const { text, length } = await streamText(kestraSendContent(file).plaintext);
    const expected = payloadText(bytes, name, "application/zip");
    expect(text).toBe(expected);
    expect(length).toBe(Buffer.byteLength(expected));
  });

  it("gives even pieces whatever arrives", async () => {
    async function* arriving() {
      for (const size of [5, 0, 17, 3, 40]) yield new Uint8Array(size).fill(size);
    }
    const sizes: number[] = [];
    for await (const piece of evenPieces(arriving(), 16)) sizes.push(piece.length);
    expect(sizes).toEqual([16, 16, 16, 16, 1]);
  });
});

// a few megabytes of real crypto: generous on a loaded machine
describe("a streamed file message", { timeout: 60_000 }, () => {
  const size = (3 << 20) + 100;

  it("opens on the recipient, direct and in a group, with its signature checked", async () => {
    const { bytes, file } = randomFile(size, "foto.png", "image/png");
    const expected = payloadText(bytes, "foto.png", "image/png");
    const direct = await a.vault.encryptMeshPayload("alpha", "beta", b.kemPublicKey, kestraSendContent(file).plaintext);
    const signer = { [senderSigningKeyField]: await signingKeyOf(a) };
    const message = {
      sender_node_id: "alpha",
      recipient_node_id: "beta",
      ...direct,
      // as a whole message fetched alone carries it: the answer's own bytes
      ciphertext: new Uint8Array(await direct.ciphertext.arrayBuffer()),
      ...signer,
    };
    expect(await b.vault.decryptMeshMessage(message, "beta", registeredKeys(a))).toBe(expected);

    const members = [{ node_id: "beta", kem_public_key: b.kemPublicKey }];
    const group = await a.vault.encryptGroupMeshPayload("g1", "alpha", members, kestraSendContent(file).plaintext);
    const groupMessage = {
      group_id: "g1",
      sender_node_id: "alpha",
      ...group,
      ciphertext: await group.ciphertext.text(),
    };
    expect(await b.vault.decryptGroupMeshMessage({ ...groupMessage, ...signer }, "beta", registeredKeys(a))).toBe(
      expected,
    );
  });

  it("fails when the file shrinks while it is read", async () => {
    const { file } = randomFile(size, "cambia.bin");
    const content = kestraSendContent(file).plaintext;
    const shrunk = { ...content, pieces: kestraSendContent(file.slice(0, size - 3) as File).plaintext.pieces };
    await expect(a.vault.encryptMeshPayload("alpha", "beta", b.kemPublicKey, shrunk)).rejects.toThrow(
      "AES-GCM input length differs from the announced one",
    );
  });
});
