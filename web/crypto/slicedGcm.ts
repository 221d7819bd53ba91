import { ghash } from "@noble/ciphers/_polyval.js";
import { forEachSliceOf } from "../foundation/pacer";

// AES-256-GCM for content of hundreds of megabytes, built from its two halves so that no step
// holds the page thread or copies the whole input at once: the keystream is WebCrypto AES-CTR
// (off the page thread) over slices, and GHASH runs over the same slices between yields. The
// output is exactly that of one-shot AES-GCM with a 12-byte nonce (NIST SP 800-38D).

const tagLength = 16;
export const gcmNonceLength = 12;

/** The counter blocks below are nonce || counter: only a 12-byte nonce makes them the standard ones. */
export function checkNonce(nonce: Uint8Array): void {
  if (nonce.length !== gcmNonceLength) {
    throw new Error(`AES-GCM nonce must be ${gcmNonceLength} bytes, got ${nonce.length}`);
  }
}
const defaultSlice = 1 << 20; // a multiple of the 16-byte block

type Bytes = Uint8Array<ArrayBuffer>;

/** The counter block nonce || counter, the counter a 32-bit big-endian number. */
function counterBlock(nonce: Uint8Array, counter: number): Bytes {
  const block = new Uint8Array(16);
  block.set(nonce);
  new DataView(block.buffer).setUint32(12, counter >>> 0);
  return block;
}

async function keystreamXor(key: CryptoKey, nonce: Uint8Array, counter: number, data: Uint8Array): Promise<Bytes> {
  const algorithm = { name: "AES-CTR", counter: counterBlock(nonce, counter), length: 32 };
  return new Uint8Array(await crypto.subtle.encrypt(algorithm, key, data as Bytes));
}

async function prepare(rawKey: Uint8Array, nonce: Uint8Array, textLength: number) {
  checkNonce(nonce);
  const key = await crypto.subtle.importKey("raw", rawKey as Bytes, "AES-CTR", false, ["encrypt"]);
  // H = E(K, 0^128) and E(K, J0) with J0 = nonce || 1
  const hashKey = await keystreamXor(key, new Uint8Array(12), 0, new Uint8Array(16));
  const tagMask = await keystreamXor(key, nonce, 1, new Uint8Array(16));
  const hash = ghash.create(hashKey, textLength + 16);
  hashKey.fill(0);
  return { key, hash, tagMask };
}

function lengthBlock(textLength: number): Uint8Array {
  const block = new Uint8Array(16);
  new DataView(block.buffer).setBigUint64(8, BigInt(textLength) * 8n);
  return block;
}

/** Compares the computed tag with the received one in constant time. */
function tagMatches(hash: ReturnType<typeof ghash.create>, textLength: number, tagMask: Uint8Array, tag: Uint8Array) {
  const expected = hash.update(lengthBlock(textLength)).digest();
  let difference = 0;
  for (let i = 0; i < tagLength; i++) difference |= expected[i] ^ tagMask[i] ^ tag[i];
  return difference === 0;
}

/** Runs the CTR keystream over `input` slice by slice into `output`, feeding GHASH with the ciphertext. */
async function crypt(
  key: CryptoKey,
  nonce: Uint8Array,
  input: Uint8Array,
  output: Uint8Array,
  hashCiphertext: (plain: Uint8Array, cipher: Uint8Array) => void,
  slice: number,
) {
  await forEachSliceOf(input, slice, async (part, at) => {
    const result = await keystreamXor(key, nonce, 2 + at / 16, part);
    hashCiphertext(part, result);
    output.set(result, at);
    result.fill(0);
  });
}

/**
 * With `inPlace`, the ciphertext overwrites the plaintext, and the tag goes into the 16 bytes after
 * it when its buffer has them: no second copy of the content is made.
 */
export async function sealInSlices(
  rawKey: Uint8Array,
  nonce: Uint8Array,
  plaintext: Uint8Array,
  slice = defaultSlice,
  inPlace = false,
) {
  const { key, hash, tagMask } = await prepare(rawKey, nonce, plaintext.length);
  const room = plaintext.buffer.byteLength - plaintext.byteOffset;
  const sealed =
    inPlace && room >= plaintext.length + tagLength
      ? new Uint8Array(plaintext.buffer, plaintext.byteOffset, plaintext.length + tagLength)
      : new Uint8Array(plaintext.length + tagLength);
  await crypt(key, nonce, plaintext, sealed, (_, cipher) => hash.update(cipher), slice);
  const tag = hash.update(lengthBlock(plaintext.length)).digest();
  for (let i = 0; i < tagLength; i++) sealed[plaintext.length + i] = tag[i] ^ tagMask[i];
  return sealed;
}

/**
 * Throws, and leaves no plaintext behind, when the tag does not match. With `inPlace`, the
 * plaintext overwrites the ciphertext in its own buffer.
 */
export async function openInSlices(
  rawKey: Uint8Array,
  nonce: Uint8Array,
  sealed: Uint8Array,
  slice = defaultSlice,
  inPlace = false,
) {
  if (sealed.length < tagLength) throw new Error("AES-GCM input shorter than its tag");
  const textLength = sealed.length - tagLength;
  const { key, hash, tagMask } = await prepare(rawKey, nonce, textLength);
  const plaintext = inPlace ? sealed.subarray(0, textLength) : new Uint8Array(textLength);
  await crypt(key, nonce, sealed.subarray(0, textLength), plaintext, (cipher) => hash.update(cipher), slice);
  if (!tagMatches(hash, textLength, tagMask, sealed.subarray(textLength))) {
    plaintext.fill(0);
    throw new Error("AES-GCM authentication failed");
  }
  return plaintext;
}

/**
 * Decrypts sealed content that arrives in pieces (each a multiple of 16 bytes but the last, the
 * tag at the very end) and hands each plaintext piece to `consume`, then wiped. Throws after the
 * last piece when the tag does not match: the consumer must hold its result back until then.
 */
export async function openPieces(
  rawKey: Uint8Array,
  nonce: Uint8Array,
  sealedLength: number,
  pieces: AsyncIterable<Uint8Array>,
  consume: (plaintext: Uint8Array) => void,
): Promise<void> {
  if (sealedLength < tagLength) throw new Error("AES-GCM input shorter than its tag");
  const textLength = sealedLength - tagLength;
  const { key, hash, tagMask } = await prepare(rawKey, nonce, textLength);
  const tag = new Uint8Array(tagLength);
  let offset = 0;
  for await (const piece of pieces) {
    const cipher = piece.subarray(0, Math.max(0, Math.min(piece.length, textLength - offset)));
    if (cipher.length < piece.length) tag.set(piece.subarray(cipher.length), offset + cipher.length - textLength);
    if (cipher.length > 0) {
      const plaintext = await keystreamXor(key, nonce, 2 + offset / 16, cipher);
      hash.update(cipher);
      consume(plaintext);
      plaintext.fill(0);
    }
    offset += piece.length;
  }
  if (offset !== sealedLength) throw new Error("AES-GCM input shorter than announced");
  if (!tagMatches(hash, textLength, tagMask, tag)) throw new Error("AES-GCM authentication failed");
}

/**
 * Encrypts content that arrives in pieces (each a multiple of 16 bytes but the last) whose total
 * length is known beforehand, and hands each ciphertext piece to `consume`; resolves with the tag.
 * Nothing of the content is held beyond the piece in hand.
 */
export async function sealPieces(
  rawKey: Uint8Array,
  nonce: Uint8Array,
  textLength: number,
  pieces: AsyncIterable<Uint8Array>,
  consume: (ciphertext: Uint8Array) => Promise<void> | void,
): Promise<Uint8Array> {
  const { key, hash, tagMask } = await prepare(rawKey, nonce, textLength);
  let offset = 0;
  for await (const piece of pieces) {
    if (offset % 16 !== 0) throw new Error("AES-GCM piece not aligned to the block");
    if (piece.length === 0) continue;
    const ciphertext = await keystreamXor(key, nonce, 2 + offset / 16, piece);
    hash.update(ciphertext);
    offset += piece.length;
    await consume(ciphertext);
  }
  if (offset !== textLength) throw new Error("AES-GCM input length differs from the announced one");
  const tag = hash.update(lengthBlock(textLength)).digest();
  for (let i = 0; i < tagLength; i++) tag[i] ^= tagMask[i];
  return tag;
}
