import { beforeAll, describe, expect, it } from "vitest";
import { fromBase64, toBase64 } from "../foundation/codecs";
import { sessionKeyFingerprint } from "./callKeys";
import { callLabel, type KemWrapBlock, kemWrap } from "./kemWrap";
import { invalidSignatureText, unregisteredSignerText } from "./signatureChecks";
import { registeredKeys, signingKeyOf, testNode, type TestNode } from "./testFixtures";

let [a, b, c] = [] as TestNode[];
beforeAll(async () => void ([a, b, c] = await Promise.all(["alpha", "beta", "gamma"].map((id) => testNode(id)))));
// every node of these tests is registered with every other
const known = () => registeredKeys(a, b, c);

const signingKey = signingKeyOf;
/** The record without the named members. */
const omit = (record: object, ...names: string[]) =>
  Object.fromEntries(Object.entries(record).filter(([name]) => !names.includes(name)));
// what the core service receives of an offer: everything but the key and its fingerprint
const withoutLocalMembers = (offer: object) => omit(offer, "sessionKey", "fingerprint");

describe("direct call offers", () => {
  it("give caller and callee the same key and fingerprint", async () => {
    const offer = await a.vault.createVoiceCallOffer("alpha", "beta", b.kemPublicKey);
    expect(Object.keys(offer)).toEqual([
      "kem_algorithm",
      "kem_ciphertext",
      "wrap_nonce",
      "wrapped_key",
      "caller_kem_ciphertext",
      "caller_wrap_nonce",
      "caller_wrapped_key",
      "offer_signature",
      "sessionKey",
      "fingerprint",
    ]);
    expect(offer.fingerprint).toMatch(/^[0-9A-F]{4} · [0-9A-F]{4} · [0-9A-F]{4} · [0-9A-F]{4}$/);
    expect(offer.fingerprint).toHaveLength(25);
    expect(a.vault.activeBuffers).toContain(offer.sessionKey);

    const call = {
      id: "call-1",
      caller_node_id: "alpha",
      callee_node_id: "beta",
      ...withoutLocalMembers(offer),
      caller_kv_public_key: await signingKey(a),
    };
    const callee = await b.vault.deriveVoiceCallSessionKey(call, "beta", known());
    expect(callee.sessionKey).toEqual(offer.sessionKey);
    expect(callee.fingerprint).toBe(offer.fingerprint);
    expect(b.vault.activeBuffers).toContain(callee.sessionKey);
    const caller = await a.vault.deriveVoiceCallSessionKey(call, "alpha", known());
    expect(caller.sessionKey).toEqual(offer.sessionKey);
    await expect(c.vault.deriveVoiceCallSessionKey(call, "gamma", known())).rejects.toThrow();
  });

  it("checks the offer and answer signatures against the registered keys", async () => {
    const offer = await a.vault.createVoiceCallOffer("alpha", "beta", b.kemPublicKey);
    const call = { id: "call-2", caller_node_id: "alpha", callee_node_id: "beta", ...withoutLocalMembers(offer) };
    const answer = await b.vault.signVoiceCallAnswer("call-2", "beta");
    const answered = { ...call, answer_signature: answer, callee_kv_public_key: await signingKey(b) };
    expect((await a.vault.deriveVoiceCallSessionKey(answered, "alpha", known())).fingerprint).toBe(offer.fingerprint);
    await expect(
      b.vault.deriveVoiceCallSessionKey({ ...call, caller_kv_public_key: await signingKey(c) }, "beta", known()),
    ).rejects.toThrow(unregisteredSignerText);
    await expect(
      a.vault.deriveVoiceCallSessionKey({ ...answered, callee_kv_public_key: await signingKey(c) }, "alpha", known()),
    ).rejects.toThrow(unregisteredSignerText);
    const forgedAnswer = await c.vault.signVoiceCallAnswer("call-2", "beta");
    await expect(
      a.vault.deriveVoiceCallSessionKey({ ...call, answer_signature: forgedAnswer }, "alpha", known()),
    ).rejects.toThrow(invalidSignatureText);
  });

  it("fails as a whole for a malformed callee key and leaves no live key behind", async () => {
    const before = a.vault.activeBuffers.length;
    await expect(a.vault.createVoiceCallOffer("alpha", "beta", "AAAA")).rejects.toThrow();
    expect(a.vault.activeBuffers).toHaveLength(before);
  });
});

describe("group call offers", () => {
  it("wrap for the caller first, then each distinct member, and repeat the caller's entry on top", async () => {
    const members = [
      { node_id: "beta", kem_public_key: b.kemPublicKey },
      { node_id: "gamma", kem_public_key: c.kemPublicKey },
      { node_id: "alpha", kem_public_key: a.kemPublicKey },
    ];
    const offer = await a.vault.createGroupVoiceCallOffer("g1", "alpha", members);
    expect(Object.keys(offer).slice(7, 9)).toEqual(["recipients", "offer_signature"]);
    const recipients = offer.recipients ?? [];
    expect(recipients.map((entry) => [entry.node_id, entry.recipient_node_id])).toEqual([
      ["alpha", "alpha"],
      ["beta", "beta"],
      ["gamma", "gamma"],
    ]);
    expect([offer.kem_ciphertext, offer.caller_kem_ciphertext]).toEqual([
      recipients[0].kem_ciphertext,
      recipients[0].kem_ciphertext,
    ]);
    const call = {
      id: "call-3",
      caller_node_id: "alpha",
      callee_node_id: "group:g1",
      group_id: "g1",
      ...withoutLocalMembers(offer),
      caller_kv_public_key: await signingKey(a),
    };
    for (const node of [b, c]) {
      expect((await node.vault.deriveVoiceCallSessionKey(call, node.id, known())).fingerprint).toBe(offer.fingerprint);
    }
    const byRecipientId = { ...call, recipients: recipients.map((entry) => omit(entry, "node_id")) };
    expect((await c.vault.deriveVoiceCallSessionKey(byRecipientId, "gamma", known())).fingerprint).toBe(
      offer.fingerprint,
    );
    await expect(b.vault.deriveVoiceCallSessionKey({ ...call, group_id: "g2" }, "beta", known())).rejects.toThrow(
      invalidSignatureText,
    );
  });

  it("refuses a node missing from the recipients", async () => {
    const offer = await a.vault.createGroupVoiceCallOffer("g1", "alpha", [
      { node_id: "beta", kem_public_key: b.kemPublicKey },
    ]);
    const call = { id: "call-4", caller_node_id: "alpha", group_id: "g1", ...withoutLocalMembers(offer) };
    await expect(c.vault.deriveVoiceCallSessionKey(call, "gamma", known())).rejects.toThrow(
      "Nessuna chiave di sessione PQC per questo nodo nella chiamata di gruppo.",
    );
  });

  it("has empty top-level copies when no candidate has a key", async () => {
    const offer = await a.vault.createGroupVoiceCallOffer("g1", "", [{ node_id: "beta", kem_public_key: "" }]);
    expect(offer.recipients).toEqual([]);
    expect([offer.kem_ciphertext, offer.caller_wrapped_key]).toEqual(["", ""]);
  });
});

it("refuses a session key of zero bytes wrapped by a caller", async () => {
  const zero = copyFieldsOf(kemWrap(new Uint8Array(32), b.kemPublicKey, callLabel));
  const call = { id: "call-5", caller_node_id: "alpha", callee_node_id: "beta", ...zero };
  const before = b.vault.activeBuffers.length;
  await expect(b.vault.deriveVoiceCallSessionKey(call, "beta", known())).rejects.toThrow(
    "Chiave di sessione della chiamata non valida.",
  );
  expect(b.vault.activeBuffers).toHaveLength(before);
});

const copyFieldsOf = (block: KemWrapBlock) => ({
  kem_ciphertext: block.kemCiphertext,
  wrap_nonce: block.wrapNonce,
  wrapped_key: block.wrappedKey,
});

describe("call frames", () => {
  const chunk = () => Uint8Array.from({ length: 3840 }, (_, i) => i & 0xff);

  it("encrypt and decrypt both ways, with a fresh nonce every frame", async () => {
    const offer = await a.vault.createVoiceCallOffer("alpha", "beta", b.kemPublicKey);
    const call = { caller_node_id: "alpha", callee_node_id: "beta", ...withoutLocalMembers(offer) };
    const calleeKey = (await b.vault.deriveVoiceCallSessionKey(call, "beta", known())).sessionKey;
    const first = a.vault.encryptVoiceCallFrame(offer.sessionKey, toBase64(chunk()));
    const second = a.vault.encryptVoiceCallFrame(offer.sessionKey, toBase64(chunk()));
    expect(first.nonce).not.toBe(second.nonce);
    expect(first.ciphertext).not.toBe(second.ciphertext);
    expect(fromBase64(first.ciphertext)).toHaveLength(3840 + 16);
    expect(b.vault.decryptVoiceCallFrame(calleeKey, first.nonce, first.ciphertext)).toEqual(chunk());
    const back = b.vault.encryptVoiceCallFrame(calleeKey, toBase64(chunk()));
    expect(a.vault.decryptVoiceCallFrame(offer.sessionKey, back.nonce, back.ciphertext)).toEqual(chunk());

    const altered = fromBase64(back.ciphertext);
    altered[0] ^= 1;
    expect(() => a.vault.decryptVoiceCallFrame(offer.sessionKey, back.nonce, toBase64(altered))).toThrow();
  });

  it("refuse a zero-filled key, in both directions", async () => {
    const offer = await a.vault.createVoiceCallOffer("alpha", "beta", b.kemPublicKey);
    const frame = a.vault.encryptVoiceCallFrame(offer.sessionKey, toBase64(chunk()));
    a.vault.clearMemoryCache();
    expect(offer.sessionKey.every((byte) => byte === 0)).toBe(true);
    expect(() => a.vault.decryptVoiceCallFrame(offer.sessionKey, frame.nonce, frame.ciphertext)).toThrow();
    expect(() => a.vault.encryptVoiceCallFrame(offer.sessionKey, toBase64(chunk()))).toThrow();
  });
});

describe("sessionKeyFingerprint", () => {
  it("groups the first 16 upper-case digits of SHA-256 of the key", () => {
    // SHA-256 of 32 zero bytes begins 66687aadf862bd77
    expect(sessionKeyFingerprint(new Uint8Array(32))).toBe("6668 · 7AAD · F862 · BD77");
  });
});
