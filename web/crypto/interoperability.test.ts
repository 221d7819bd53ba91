import { createCipheriv, createDecipheriv, hkdfSync } from "node:crypto";
import { createMLDSA65, type MLDSA65 } from "@oqs/liboqs-js/sig";
import { MlKem768 } from "mlkem";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { fromBase64, randomBytes, toBase64 } from "../foundation/codecs";
import { kemUnwrap, kemWrap, meshLabel } from "./kemWrap";
import { signMessage, verifyMessage } from "./mlDsa";
import { kemKeyPairFromSeed } from "./mlKem";
import { testNode, type TestNode } from "./testFixtures";

// Keys, wraps and signatures of the vault checked by independent implementations (the mlkem
// package for ML-KEM-768, liboqs for ML-DSA-65, Node's own HKDF and AES-GCM) and the other way round.

const independentWrappingKey = (secret: Uint8Array) =>
  new Uint8Array(hkdfSync("sha256", secret, new Uint8Array(0), meshLabel, 32));

function independentSeal(key: Uint8Array, nonce: Uint8Array, plaintext: Uint8Array): Uint8Array {
  const cipher = createCipheriv("aes-256-gcm", key, nonce);
  return Buffer.concat([cipher.update(plaintext), cipher.final(), cipher.getAuthTag()]);
}

function independentOpen(key: Uint8Array, nonce: Uint8Array, sealed: Uint8Array): Uint8Array {
  const decipher = createDecipheriv("aes-256-gcm", key, nonce);
  decipher.setAuthTag(sealed.subarray(sealed.length - 16));
  return Buffer.concat([decipher.update(sealed.subarray(0, sealed.length - 16)), decipher.final()]);
}

let node: TestNode;
let dsa: MLDSA65;
const kem = new MlKem768();

beforeAll(async () => {
  node = await testNode("alpha");
  dsa = await createMLDSA65();
});
afterAll(() => dsa.destroy());

describe("ML-KEM-768 with the mlkem package", () => {
  it("derives the same key pair from the same 64-byte seed", async () => {
    const seed = randomBytes(64);
    const ours = kemKeyPairFromSeed(seed);
    const [publicKey, secretKey] = await kem.deriveKeyPair(seed);
    expect(toBase64(ours.publicKey)).toBe(toBase64(publicKey));
    expect(toBase64(ours.secretKey)).toBe(toBase64(secretKey));
  });

  it("opens a key the vault wrapped for one of its keys", async () => {
    const [publicKey, secretKey] = await kem.generateKeyPair();
    const key = randomBytes(32);
    const block = kemWrap(key, toBase64(publicKey), meshLabel);
    const secret = await kem.decap(fromBase64(block.kemCiphertext), secretKey);
    const opened = independentOpen(
      independentWrappingKey(secret),
      fromBase64(block.wrapNonce),
      fromBase64(block.wrappedKey),
    );
    expect(toBase64(opened)).toBe(toBase64(key));
  });

  it("wraps a key that the vault's node opens", async () => {
    const bundle = await node.vault.ensureKeys();
    const [ciphertext, secret] = await kem.encap(fromBase64(bundle.kemPublicKey));
    const key = randomBytes(32);
    const nonce = randomBytes(12);
    const block = {
      kemCiphertext: toBase64(ciphertext),
      wrapNonce: toBase64(nonce),
      wrappedKey: toBase64(independentSeal(independentWrappingKey(secret), nonce, key)),
    };
    expect(toBase64(kemUnwrap(block, fromBase64(bundle.kemSecretKey), meshLabel))).toBe(toBase64(key));
  });
});

describe("ML-DSA-65 with liboqs", () => {
  const encode = (text: string) => new TextEncoder().encode(text);

  it("verifies the vault's challenge and message signatures", async () => {
    const bundle = await node.vault.ensureKeys();
    const publicKey = fromBase64(bundle.sigPublicKey);
    const signature = await node.vault.signNodeChallenge("enrolment challenge ✓");
    expect(dsa.verify(encode("enrolment challenge ✓"), fromBase64(signature), publicKey)).toBe(true);
    expect(dsa.verify(encode("enrolment challenge ✗"), fromBase64(signature), publicKey)).toBe(false);

    const payload = await node.vault.encryptMeshPayload("alpha", "beta", bundle.kemPublicKey, "ciao");
    const signed = encode(`KV-MESH:alpha:beta:${payload.ciphertext}`);
    expect(dsa.verify(signed, fromBase64(payload.signature), publicKey)).toBe(true);
  });

  it("has signatures and keys that the vault's code accepts", async () => {
    const { publicKey, secretKey } = dsa.generateKeyPair();
    const text = "KV-CALL-ANSWER:call-9:beta";
    expect(await verifyMessage(dsa.sign(encode(text), secretKey), text, publicKey)).toBe(true);
    expect(dsa.verify(encode(text), await signMessage(text, secretKey), publicKey)).toBe(true);
  });
});
