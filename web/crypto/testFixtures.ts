import { existsSync, readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { CryptoVault } from "./cryptoVault";
import type { DocumentEnvelope } from "./documentEnvelopes";
import type { NodeKeyBundle, PqcKeyStore } from "./nodeKeys";
import type { SignerKeys } from "./signatureChecks";

// Test-only helpers: an in-memory key store, vaults standing for separate nodes, and the public
// Wycheproof vectors read from the shared folder beside the repository.

/** The members of a stored key bundle, in their order. */
export const bundleMembers = [
  "kemAlgorithm",
  "kemPublicKey",
  "kemSecretKey",
  "sigAlgorithm",
  "sigPublicKey",
  "sigSecretKey",
  "createdAt",
];

export type MemoryKeyStore = PqcKeyStore & { saved: NodeKeyBundle[]; value: NodeKeyBundle | null };

export function memoryKeyStore(initial: NodeKeyBundle | null = null, delayMs = 0): MemoryKeyStore {
  const pause = () => new Promise((done) => setTimeout(done, delayMs));
  const store: MemoryKeyStore = {
    saved: [],
    value: initial,
    load: async () => {
      await pause();
      return store.value === null ? null : structuredClone(store.value);
    },
    save: async (bundle) => {
      await pause();
      store.saved.push(bundle);
      store.value = structuredClone(bundle);
    },
  };
  return store;
}

export type TestNode = {
  id: string;
  vault: CryptoVault;
  store: MemoryKeyStore;
  kemPublicKey: string;
  sigPublicKey: string;
};

export type ServerDecryption = { calls: DocumentEnvelope[]; answer: unknown };

export async function testNode(id: string, server: ServerDecryption = { calls: [], answer: {} }): Promise<TestNode> {
  const store = memoryKeyStore();
  const vault = new CryptoVault({
    keyStore: store,
    decryptEnvelopeOnServer: async (_ticket, envelope) => {
      server.calls.push(envelope);
      return server.answer;
    },
  });
  const bundle = await vault.ensureKeys();
  return { id, vault, store, kemPublicKey: bundle.kemPublicKey, sigPublicKey: bundle.sigPublicKey };
}

/** The signing keys registered for the given nodes, as the contact list or a group's members give them. */
export function registeredKeys(...nodes: TestNode[]): SignerKeys {
  return new Map(nodes.map((node) => [node.id, node.sigPublicKey]));
}

/** The ML-DSA-65 public key of a node, as the core service would hand it out. */
export async function signingKeyOf(node: TestNode): Promise<string> {
  return (await node.vault.generateDeviceIdentity()).publicSigningKey;
}

function wycheproofFolder(): string {
  const fromEnvironment = process.env.KV_WYCHEPROOF_DIR;
  if (fromEnvironment) return fromEnvironment;
  // ../shared beside the repository; a worktree sits deeper, so look further up as well
  let folder = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
  for (;;) {
    const candidate = join(folder, "..", "shared", "testdata", "wycheproof");
    if (existsSync(candidate)) return candidate;
    const parent = dirname(folder);
    if (parent === folder) throw new Error("Wycheproof vectors not found: set KV_WYCHEPROOF_DIR");
    folder = parent;
  }
}

export type WycheproofTest = Record<string, unknown> & { tcId: number; result: string; flags?: string[] };
export type WycheproofGroup = Record<string, unknown> & { tests: WycheproofTest[] };

export function wycheproofGroups(file: string): WycheproofGroup[] {
  return JSON.parse(readFileSync(join(wycheproofFolder(), file), "utf8")).testGroups;
}

export const hex = (text: unknown): Uint8Array => Uint8Array.from(Buffer.from(String(text ?? ""), "hex"));
export const toHex = (bytes: Uint8Array): string => Buffer.from(bytes).toString("hex");
