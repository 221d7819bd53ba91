import { ml_kem768 } from "@noble/post-quantum/ml-kem.js";

const mlKem768Sizes = {
  encapsulationKey: 1184,
  decapsulationKey: 2400,
  ciphertext: 1088,
  seed: 64,
} as const;

function requireLength(bytes: Uint8Array, expected: number, what: string): void {
  if (bytes.length !== expected) throw new Error(`ML-KEM-768 ${what} must be ${expected} bytes, got ${bytes.length}`);
}

/** FIPS 203 ML-KEM.KeyGen_internal with d the first 32 bytes of the seed and z the last 32. */
export function kemKeyPairFromSeed(seed: Uint8Array): {
  publicKey: Uint8Array;
  secretKey: Uint8Array;
} {
  requireLength(seed, mlKem768Sizes.seed, "seed");
  return ml_kem768.keygen(seed);
}

/**
 * FIPS 203 ML-KEM.Encaps_internal with the 32-byte message m; the encapsulation key must pass the
 * length and modulus input checks, otherwise this throws.
 */
export function kemEncapsulate(
  encapsulationKey: Uint8Array,
  m: Uint8Array,
): { ciphertext: Uint8Array; sharedSecret: Uint8Array } {
  requireLength(encapsulationKey, mlKem768Sizes.encapsulationKey, "encapsulation key");
  const { cipherText, sharedSecret } = ml_kem768.encapsulate(encapsulationKey, m);
  return { ciphertext: cipherText, sharedSecret };
}

/** FIPS 203 ML-KEM.Decaps: a foreign ciphertext gives an unrelated secret (implicit rejection). */
export function kemDecapsulate(ciphertext: Uint8Array, decapsulationKey: Uint8Array): Uint8Array {
  requireLength(ciphertext, mlKem768Sizes.ciphertext, "ciphertext");
  requireLength(decapsulationKey, mlKem768Sizes.decapsulationKey, "decapsulation key");
  return ml_kem768.decapsulate(ciphertext, decapsulationKey);
}
