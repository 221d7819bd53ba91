import { ml_dsa65 } from "@noble/post-quantum/ml-dsa.js";
import { shake256 } from "@noble/hashes/sha3.js";
import { BulkShake256 } from "./bulkShake";
import { forEachUtf8Slice, type TextPieces } from "./bulkText";

const mlDsa65Sizes = {
  publicKey: 1952,
  secretKey: 4032,
  signature: 3309,
  seed: 32,
} as const;

/** FIPS 204 ML-DSA.KeyGen_internal from a 32-byte seed. */
export function signingKeyPairFromSeed(seed: Uint8Array): {
  publicKey: Uint8Array;
  secretKey: Uint8Array;
} {
  if (seed.length !== mlDsa65Sizes.seed) throw new Error(`ML-DSA-65 seed must be 32 bytes, got ${seed.length}`);
  return ml_dsa65.keygen(seed);
}

// FIPS 204 message representative mu for an empty context: SHAKE256(tr || 0 || 0 || M, 64).
// Hashing it ourselves lets a text of hundreds of megabytes be fed in slices that yield.
const representativeHash = (tr: Uint8Array) => new BulkShake256().update(tr).update(new Uint8Array([0, 0]));

async function messageRepresentative(tr: Uint8Array, message: Uint8Array | TextPieces): Promise<Uint8Array> {
  const hash = representativeHash(tr);
  await forEachUtf8Slice(message instanceof Uint8Array ? [message] : message, (bytes) => hash.update(bytes));
  return hash.digest();
}

const signWithRepresentative = (mu: Uint8Array, secretKey: Uint8Array) =>
  ml_dsa65.internal.sign(mu, secretKey, { externalMu: true, extraEntropy: false });

function checkSecretKey(secretKey: Uint8Array): void {
  if (secretKey.length !== mlDsa65Sizes.secretKey) {
    throw new Error(`ML-DSA-65 secret key must be ${mlDsa65Sizes.secretKey} bytes, got ${secretKey.length}`);
  }
}

/** A signature over a message fed in slices as it is made; `sign` ends it. */
export interface StreamedSignature {
  update: (bytes: Uint8Array) => void;
  sign: (secretKey: Uint8Array) => Uint8Array;
}

/**
 * Starts the same signature as `signMessage` for a message that is not yet whole, so that content
 * of hundreds of megabytes is hashed while it is produced rather than read back afterwards. The
 * public key gives tr, so the secret key is needed only at the end.
 */
export function startSignature(publicKey: Uint8Array): StreamedSignature {
  if (publicKey.length !== mlDsa65Sizes.publicKey) {
    throw new Error(`ML-DSA-65 public key must be ${mlDsa65Sizes.publicKey} bytes, got ${publicKey.length}`);
  }
  const hash = representativeHash(shake256(publicKey, { dkLen: 64 }));
  return {
    update: (bytes) => void hash.update(bytes),
    sign: (secretKey) => {
      checkSecretKey(secretKey);
      return signWithRepresentative(hash.digest(), secretKey);
    },
  };
}

/**
 * Deterministic ML-DSA-65 signature (rnd all zero) with an empty context; a text is signed as its
 * UTF-8 bytes.
 */
export async function signMessage(message: Uint8Array | TextPieces, secretKey: Uint8Array): Promise<Uint8Array> {
  checkSecretKey(secretKey);
  // the secret key carries tr = H(pk) in bytes 64 to 127
  const mu = await messageRepresentative(secretKey.subarray(64, 128), message);
  return signWithRepresentative(mu, secretKey);
}

/** True only for a well-formed, valid signature; malformed input gives false, never an exception. */
export async function verifyMessage(
  signature: Uint8Array,
  message: Uint8Array | TextPieces,
  publicKey: Uint8Array,
): Promise<boolean> {
  if (publicKey.length !== mlDsa65Sizes.publicKey || signature.length !== mlDsa65Sizes.signature) return false;
  const mu = await messageRepresentative(shake256(publicKey, { dkLen: 64 }), message);
  try {
    return ml_dsa65.internal.verify(signature, mu, publicKey, {
      externalMu: true,
    });
  } catch {
    return false;
  }
}
