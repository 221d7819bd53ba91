import { beforeAll, describe, expect, it } from "vitest";
import { fromBase64, toBase64 } from "../foundation/codecs";
import type { MeshPayload } from "./meshPayloads";
import { verifyMessage } from "./mlDsa";
import { invalidSignatureText, senderSigningKeyField } from "./signatureChecks";
import { registeredKeys, signingKeyOf, testNode, type TestNode } from "./testFixtures";

let [a, b, c] = [] as TestNode[];
beforeAll(async () => void ([a, b, c] = await Promise.all(["alpha", "beta", "gamma"].map((id) => testNode(id)))));
// every node of these tests is registered with every other
const known = () => registeredKeys(a, b, c);

const signingKey = signingKeyOf;
const received = (payload: object, extra: Record<string, unknown> = {}) => ({
  id: "m1",
  sender_node_id: "alpha",
  recipient_node_id: "beta",
  ...payload,
  ...extra,
});

describe("direct messages", () => {
  let payload: MeshPayload;
  beforeAll(async () => {
    payload = await a.vault.encryptMeshPayload("alpha", "beta", b.kemPublicKey, "ciao 👋 beta");
  });

  it("has the ten fields in order and signs KV-MESH:sender:recipient:ciphertext", async () => {
    expect(Object.keys(payload)).toEqual([
      "kem_algorithm",
      "kem_ciphertext",
      "wrap_nonce",
      "wrapped_key",
      "content_nonce",
      "ciphertext",
      "sender_kem_ciphertext",
      "sender_wrap_nonce",
      "sender_wrapped_key",
      "signature",
    ]);
    const signed = `KV-MESH:alpha:beta:${payload.ciphertext}`;
    expect(await verifyMessage(fromBase64(payload.signature), signed, fromBase64(await signingKey(a)))).toBe(true);
  });

  it("opens on the recipient, on the sender through its own copy, and not on a third node", async () => {
    expect(await b.vault.decryptMeshMessage(received(payload), "beta", known())).toBe("ciao 👋 beta");
    expect(await a.vault.decryptMeshMessage(received(payload), "alpha", known())).toBe("ciao 👋 beta");
    await expect(c.vault.decryptMeshMessage(received(payload), "gamma", known())).rejects.toThrow();
  });

  it("does not open on the sender when its own copy is missing", async () => {
    const withoutOwnCopy = received(payload, {
      sender_kem_ciphertext: "",
      sender_wrap_nonce: "",
      sender_wrapped_key: "",
    });
    await expect(a.vault.decryptMeshMessage(withoutOwnCopy, "alpha", known())).rejects.toThrow();
  });

  it.each(["ciphertext", "content_nonce", "wrapped_key", "kem_ciphertext", "wrap_nonce"])(
    "fails when %s is changed",
    async (field) => {
      const bytes = fromBase64(payload[field as keyof MeshPayload]);
      bytes[bytes.length >> 1] ^= 0x20;
      await expect(
        b.vault.decryptMeshMessage(received(payload, { [field]: toBase64(bytes) }), "beta", known()),
      ).rejects.toThrow();
    },
  );

  it.each([
    ["malformed base64", { ciphertext: "%%%not base64%%%" }],
    ["a truncated ciphertext", { ciphertext: "AAAA" }],
    ["a missing nonce", { content_nonce: undefined }],
    ["a wrapped key that is not text", { wrapped_key: 42 }],
    ["an unknown algorithm", { kem_algorithm: "ML-KEM-1024", kem_ciphertext: toBase64(new Uint8Array(1568)) }],
  ])("rejects %s with an error value", async (_, change) => {
    const error = await b.vault
      .decryptMeshMessage(received(payload, change), "beta", known())
      .catch((caught) => caught);
    expect(error).toBeInstanceOf(Error);
  });

  it("decrypts a message larger than one slice", async () => {
    const large = JSON.stringify({ filename: "a.bin", base64: "QUJD".repeat(700_000) });
    const sent = await a.vault.encryptMeshPayload("alpha", "beta", b.kemPublicKey, large);
    const message = received(sent, { [senderSigningKeyField]: await signingKey(a) });
    expect(await b.vault.decryptMeshMessage(message, "beta", known())).toBe(large);
    const bytes = fromBase64(sent.ciphertext);
    bytes[bytes.length >> 1] ^= 1;
    const tampered = { ...message, ciphertext: toBase64(bytes), signature: "" };
    await expect(b.vault.decryptMeshMessage(tampered, "beta", known())).rejects.toThrow(
      "AES-GCM authentication failed",
    );
  });
});

describe("signature checks of received messages", () => {
  let payload: MeshPayload;
  beforeAll(async () => {
    payload = await a.vault.encryptMeshPayload("alpha", "beta", b.kemPublicKey, "firmato");
  });

  it.each([
    ["the signature and the sender's key are valid", "beta", async () => ({})],
    ["the sender's key is missing", "beta", async () => ({ [senderSigningKeyField]: undefined })],
    ["the signature is missing", "beta", async () => ({ signature: "" })],
    ["its own message carries no recipient id", "alpha", async () => ({ recipient_node_id: undefined })],
  ])("opens when %s (read on %s)", async (_, readerId, extra) => {
    const reader = [a, b].find((node) => node.id === readerId) as TestNode;
    const message = received(payload, { [senderSigningKeyField]: await signingKey(a), ...(await extra()) });
    expect(await reader.vault.decryptMeshMessage(message, reader.id, known())).toBe("firmato");
  });

  it.each([
    ["a different recipient in the signed text", async () => ({ recipient_node_id: "delta" })],
    ["a malformed signature", async () => ({ signature: "AAAA" })],
  ])("counts as undecryptable with %s", async (_, extra) => {
    const message = received(payload, { [senderSigningKeyField]: await signingKey(a), ...(await extra()) });
    await expect(b.vault.decryptMeshMessage(message, "beta", known())).rejects.toThrow(invalidSignatureText);
  });
});

describe("group messages", () => {
  const members = () => [
    { node_id: "beta", kem_public_key: b.kemPublicKey },
    { node_id: "gamma", kem_public_key: c.kemPublicKey },
    { node_id: "beta", kem_public_key: b.kemPublicKey },
    { node_id: "alpha", kem_public_key: a.kemPublicKey },
  ];
  const groupMessage = (payload: object, extra: Record<string, unknown> = {}) => ({
    group_id: "g1",
    sender_node_id: "alpha",
    ...payload,
    ...extra,
  });

  it("wraps once per distinct node, sender first, and opens on each of them", async () => {
    const payload = await a.vault.encryptGroupMeshPayload("g1", "alpha", members(), "ciao gruppo");
    expect(Object.keys(payload)).toEqual(["kem_algorithm", "content_nonce", "ciphertext", "recipients", "signature"]);
    expect(payload.recipients.map((entry) => entry.node_id)).toEqual(["alpha", "beta", "gamma"]);
    expect(Object.keys(payload.recipients[0])).toEqual([
      "node_id",
      "kem_algorithm",
      "kem_ciphertext",
      "wrap_nonce",
      "wrapped_key",
    ]);
    const message = groupMessage(payload, { [senderSigningKeyField]: await signingKey(a) });
    for (const node of [a, b, c])
      expect(await node.vault.decryptGroupMeshMessage(message, node.id, known())).toBe("ciao gruppo");
  });

  it("signs the group id and sender, not the recipient list", async () => {
    const payload = await a.vault.encryptGroupMeshPayload("g1", "alpha", members(), "x");
    const signed = `KV-GROUP-MESH:g1:alpha:${payload.ciphertext}`;
    expect(await verifyMessage(fromBase64(payload.signature), signed, fromBase64(await signingKey(a)))).toBe(true);
    const forged = groupMessage(payload, { group_id: "g2", [senderSigningKeyField]: await signingKey(a) });
    await expect(b.vault.decryptGroupMeshMessage(forged, "beta", known())).rejects.toThrow(invalidSignatureText);
  });

  it("leaves out a member without a key, which then has no entry", async () => {
    const payload = await a.vault.encryptGroupMeshPayload(
      "g1",
      "alpha",
      [{ node_id: "gamma", kem_public_key: "" }],
      "x",
    );
    expect(payload.recipients.map((entry) => entry.node_id)).toEqual(["alpha"]);
    await expect(c.vault.decryptGroupMeshMessage(groupMessage(payload), "gamma", known())).rejects.toThrow(
      "Nessuna chiave incapsulata per questo nodo nel messaggio di gruppo.",
    );
  });

  it.each([
    ["recipients that are not a list", { recipients: "alpha" }],
    ["no recipients", { recipients: undefined }],
  ])("gives the missing-key text for %s", async (_, change) => {
    const payload = await a.vault.encryptGroupMeshPayload("g1", "alpha", members(), "x");
    await expect(b.vault.decryptGroupMeshMessage(groupMessage(payload, change), "beta", known())).rejects.toThrow(
      "Nessuna chiave incapsulata",
    );
  });

  it("fails as a whole for a malformed member key", async () => {
    await expect(
      a.vault.encryptGroupMeshPayload("g1", "alpha", [{ node_id: "beta", kem_public_key: "AAAA" }], "x"),
    ).rejects.toThrow();
  });
});
