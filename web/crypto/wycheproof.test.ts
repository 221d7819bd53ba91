import { describe, expect, it } from "vitest";
import { open, openSync, seal, sealSync } from "./aesGcm";
import { openInSlices, sealInSlices } from "./slicedGcm";
import { hkdfSha256 } from "./keyDerivation";
import { signingKeyPairFromSeed, signMessage, startSignature, verifyMessage } from "./mlDsa";
import { kemDecapsulate, kemEncapsulate, kemKeyPairFromSeed } from "./mlKem";
import { hex, toHex, type WycheproofGroup, type WycheproofTest, wycheproofGroups } from "./testFixtures";

type Case = { group: WycheproofGroup; test: WycheproofTest };

function cases(file: string, keep: (entry: Case) => boolean = () => true): Case[] {
  const all = wycheproofGroups(file).flatMap((group) => group.tests.map((test) => ({ group, test })));
  return all.filter(keep);
}

const label = ({ test }: Case) => `tcId ${test.tcId} ${test.result} ${String(test.comment ?? "")}`.trim();

/** Runs `attempt` and tells whether it produced the expected output without throwing. */
async function outcome(attempt: () => boolean | Promise<boolean>): Promise<"valid" | "invalid"> {
  try {
    return (await attempt()) ? "valid" : "invalid";
  } catch {
    return "invalid";
  }
}

describe("ML-KEM-768 against Wycheproof", () => {
  it.each(cases("mlkem_768_keygen_seed_test.json").map((entry) => [label(entry), entry] as const))(
    "key generation from the seed d || z: %s",
    (_, { test }) => {
      const { publicKey, secretKey } = kemKeyPairFromSeed(hex(test.seed));
      expect(toHex(publicKey)).toBe(test.ek);
      expect(toHex(secretKey)).toBe(test.dk);
    },
  );

  it.each(cases("mlkem_768_encaps_test.json").map((entry) => [label(entry), entry] as const))(
    "encapsulation with fixed m and the encapsulation-key check: %s",
    async (_, { test }) => {
      const result = await outcome(() => {
        const { ciphertext, sharedSecret } = kemEncapsulate(hex(test.ek), hex(test.m));
        return toHex(ciphertext) === test.c && toHex(sharedSecret) === test.K;
      });
      expect(result).toBe(test.result);
    },
  );

  it.each(cases("mlkem_768_test.json").map((entry) => [label(entry), entry] as const))(
    "decapsulation, malformed ciphertexts and implicit rejection: %s",
    async (_, { test }) => {
      const result = await outcome(() => {
        const { publicKey, secretKey } = kemKeyPairFromSeed(hex(test.seed));
        if (test.ek !== undefined && toHex(publicKey) !== test.ek) return false;
        return toHex(kemDecapsulate(hex(test.c), secretKey)) === test.K;
      });
      expect(result).toBe(test.result);
    },
  );
});

// The vault signs only with an empty context and deterministically: vectors with a context or
// with hedging randomness test options it never uses.
const emptyContext = ({ test }: Case) => !test.ctx && test.rnd === undefined;

describe("ML-DSA-65 against Wycheproof", () => {
  it.each(
    cases("mldsa_65_sign_seed_test.json", (entry) => emptyContext(entry) && entry.test.msg !== undefined).map(
      (entry) => [label(entry), entry] as const,
    ),
  )("deterministic signing from the seed: %s", async (_, { group, test }) => {
    const result = await outcome(async () => {
      const { publicKey, secretKey } = signingKeyPairFromSeed(hex(group.privateSeed));
      expect(toHex(publicKey)).toBe(group.publicKey);
      return toHex(await signMessage(hex(test.msg), secretKey)) === test.sig;
    });
    expect(result).toBe(test.result);
  });

  it("signs a text as its UTF-8 bytes", async () => {
    const { group, test } = cases("mldsa_65_sign_seed_test.json", (entry) => entry.test.tcId === 1)[0];
    const { secretKey } = signingKeyPairFromSeed(hex(group.privateSeed));
    const text = new TextDecoder().decode(hex(test.msg));
    expect(toHex(await signMessage(text, secretKey))).toBe(test.sig);
  });

  it("gives the same signature when the message is fed in slices while it is made", () => {
    const { group, test } = cases("mldsa_65_sign_seed_test.json", (entry) => entry.test.tcId === 1)[0];
    const { publicKey, secretKey } = signingKeyPairFromSeed(hex(group.privateSeed));
    const message = hex(test.msg);
    const signature = startSignature(publicKey);
    for (let at = 0; at < message.length; at += 7) signature.update(message.subarray(at, at + 7));
    expect(toHex(signature.sign(secretKey))).toBe(test.sig);
  });

  it.each(cases("mldsa_65_verify_test.json", emptyContext).map((entry) => [label(entry), entry] as const))(
    "verification, valid and invalid signatures: %s",
    async (_, { group, test }) => {
      const valid = await verifyMessage(hex(test.sig), hex(test.msg), hex(group.publicKey));
      expect(valid ? "valid" : "invalid").toBe(test.result);
    },
  );
});

// Our AES-GCM takes a 32-byte key and a 12-byte nonce and no additional data; other vectors
// must be refused by both forms.
const ours = ({ group, test }: Case) => test.aad === "" && group.keySize === 256 && group.ivSize === 96;

describe("AES-256-GCM against Wycheproof", () => {
  const usable = cases("aes_gcm_test.json", ours);

  it.each(usable.map((entry) => [label(entry), entry] as const))(
    "every form encrypts and authenticates: %s",
    async (_, { test }) => {
      const key = hex(test.key);
      const nonce = hex(test.iv);
      const sealed = Uint8Array.from([...hex(test.ct), ...hex(test.tag)]);
      // slices of one block exercise the counter and GHASH carried from slice to slice
      const decryptions = [
        async () => openSync(key, nonce, sealed),
        () => open(key, nonce, sealed),
        () => openInSlices(key, nonce, sealed, 16),
      ];
      for (const decrypt of decryptions) {
        expect(await outcome(async () => toHex(await decrypt()) === test.msg)).toBe(test.result);
      }
      if (test.result === "valid") {
        expect(toHex(sealSync(key, nonce, hex(test.msg)))).toBe(toHex(sealed));
        expect(toHex(await seal(key, nonce, hex(test.msg)))).toBe(toHex(sealed));
        expect(toHex(await sealInSlices(key, nonce, hex(test.msg), 16))).toBe(toHex(sealed));
      }
    },
  );

  it("refuses keys and nonces of other sizes", async () => {
    const others = cases("aes_gcm_test.json", (entry) => entry.test.aad === "" && !ours(entry)).slice(0, 40);
    expect(others.length).toBeGreaterThan(0);
    for (const { test } of others) {
      const key = hex(test.key);
      const nonce = hex(test.iv);
      expect(() => sealSync(key, nonce, hex(test.msg))).toThrow();
      await expect(seal(key, nonce, hex(test.msg))).rejects.toThrow();
    }
  });
});

describe("HKDF-SHA-256 against Wycheproof", () => {
  it.each(cases("hkdf_sha256_test.json").map((entry) => [label(entry), entry] as const))("%s", async (_, { test }) => {
    const result = await outcome(
      () => toHex(hkdfSha256(hex(test.ikm), hex(test.salt), hex(test.info), Number(test.size))) === test.okm,
    );
    expect(result).toBe(test.result);
  });
});
