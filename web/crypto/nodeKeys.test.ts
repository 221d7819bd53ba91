import { describe, expect, it } from "vitest";
import { fromBase64 } from "../foundation/codecs";
import { CryptoVault } from "./cryptoVault";
import { verifyMessage } from "./mlDsa";
import { bundleMembers, memoryKeyStore } from "./testFixtures";

const vaultOn = (store: ReturnType<typeof memoryKeyStore>) =>
  new CryptoVault({ keyStore: store, decryptEnvelopeOnServer: async () => ({}) });

describe("the node key bundle", () => {
  it("is created and stored on first use with its members in order, then read back unchanged", async () => {
    const store = memoryKeyStore();
    const vault = vaultOn(store);
    const first = await vault.generateDeviceIdentity();
    expect(store.saved).toHaveLength(1);
    const bundle = store.saved[0];
    expect(Object.keys(bundle)).toEqual(bundleMembers);
    expect([bundle.kemAlgorithm, bundle.sigAlgorithm]).toEqual(["ML-KEM-768", "ML-DSA-65"]);
    const lengths = [bundle.kemPublicKey, bundle.kemSecretKey, bundle.sigPublicKey, bundle.sigSecretKey].map(
      (key) => fromBase64(key).length,
    );
    expect(lengths).toEqual([1184, 2400, 1952, 4032]);
    expect(bundle.createdAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(first).toEqual({ publicKemKey: bundle.kemPublicKey, publicSigningKey: bundle.sigPublicKey });
    expect(await vault.generateDeviceIdentity()).toEqual(first);
    expect(store.saved).toHaveLength(1);
  });

  it("replaces a half-filled record whole, KEM keys included", async () => {
    const store = memoryKeyStore();
    const original = await vaultOn(store).ensureKeys();
    store.value = { ...original, sigSecretKey: "" };
    const replaced = await vaultOn(store).ensureKeys();
    expect(replaced.kemPublicKey).not.toBe(original.kemPublicKey);
    expect(replaced.sigPublicKey).not.toBe(original.sigPublicKey);
  });

  it("fails when the store fails to read", async () => {
    const vault = new CryptoVault({
      keyStore: { load: () => Promise.reject(new SyntaxError("Unexpected token")), save: async () => {} },
      decryptEnvelopeOnServer: async () => ({}),
    });
    await expect(vault.signNodeChallenge("challenge")).rejects.toThrow("Unexpected token");
  });

  it("is created once when two first calls run at the same time", async () => {
    const store = memoryKeyStore(null, 5);
    const vault = vaultOn(store);
    const [a, b] = await Promise.all([vault.ensureKeys(), vault.generateDeviceIdentity()]);
    expect(store.saved).toHaveLength(1);
    expect(b.publicKemKey).toBe(a.kemPublicKey);
  });

  it("is not created twice when a read that began before a creation ended finds nothing", async () => {
    const store = memoryKeyStore();
    let releaseSlowRead: () => void = () => {};
    const slowRead = new Promise<void>((done) => (releaseSlowRead = done));
    const load = store.load;
    let reads = 0;
    store.load = async () => {
      const value = await load();
      if (++reads === 2) await slowRead; // the second caller's read still sees the empty store
      return value;
    };
    const vault = vaultOn(store);
    const first = vault.ensureKeys();
    const second = vault.ensureKeys();
    const created = await first;
    releaseSlowRead();
    expect((await second).kemPublicKey).toBe(created.kemPublicKey);
    expect(store.saved).toHaveLength(1);
  });
});

describe("signatures of this node", () => {
  it("are deterministic and verify under ML-DSA-65 with an empty context", async () => {
    const store = memoryKeyStore();
    const vault = vaultOn(store);
    const first = await vault.signNodeChallenge("challenge-7f3a");
    expect(first).toHaveLength(4412);
    expect(await vault.signNodeChallenge("challenge-7f3a")).toBe(first);
    const publicKey = fromBase64(store.saved[0].sigPublicKey);
    expect(await verifyMessage(fromBase64(first), "challenge-7f3a", publicKey)).toBe(true);
    expect(await verifyMessage(fromBase64(first), "challenge-7f3b", publicKey)).toBe(false);
  });

  it.each(["KV-MESH:a:b:c", "KV-", "KESTRAWARD-PQC-NODE-VOTE-V1|request=1|node=a|decision=approve"])(
    "a node-key challenge %j is refused",
    async (text) => {
      await expect(vaultOn(memoryKeyStore()).signNodeChallenge(text)).rejects.toThrow("riservato");
    },
  );

  it("signs a quorum vote transcript only through its own operation", async () => {
    const vault = vaultOn(memoryKeyStore());
    const transcript = "KESTRAWARD-PQC-NODE-VOTE-V1|request=1|node=a|decision=approve";
    expect(await vault.signQuorumVoteTranscript(transcript)).toHaveLength(4412);
    await expect(vault.signQuorumVoteTranscript("KV-MESH:a:b:c")).rejects.toThrow(
      "Trascrizione crittografica Quorum non integra.",
    );
  });
});
