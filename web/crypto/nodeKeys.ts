import { fromBase64, randomBytes, toBase64 } from "../foundation/codecs";
import { signingKeyPairFromSeed } from "./mlDsa";
import { kemKeyPairFromSeed } from "./mlKem";

/** The node's two key pairs, stored as JSON under "pqc_keys" with the members in this order. */
export type NodeKeyBundle = {
  kemAlgorithm: "ML-KEM-768";
  kemPublicKey: string;
  kemSecretKey: string;
  sigAlgorithm: "ML-DSA-65";
  sigPublicKey: string;
  sigSecretKey: string;
  createdAt: string;
};

/** The public half the core service receives at enrolment, key proof and heartbeat. */
export type DeviceIdentity = { publicKemKey: string; publicSigningKey: string };

/** Where the bundle lives: the desktop bridge's `loadPqcKeys` / `savePqcKeys`. */
export type PqcKeyStore = {
  load: () => Promise<NodeKeyBundle | null>;
  save: (bundle: NodeKeyBundle) => Promise<void>;
};

function createNodeKeyBundle(now: Date = new Date()): NodeKeyBundle {
  const kemSeed = randomBytes(64);
  const sigSeed = randomBytes(32);
  const kem = kemKeyPairFromSeed(kemSeed);
  const sig = signingKeyPairFromSeed(sigSeed);
  kemSeed.fill(0);
  sigSeed.fill(0);
  const bundle: NodeKeyBundle = {
    kemAlgorithm: "ML-KEM-768",
    kemPublicKey: toBase64(kem.publicKey),
    kemSecretKey: toBase64(kem.secretKey),
    sigAlgorithm: "ML-DSA-65",
    sigPublicKey: toBase64(sig.publicKey),
    sigSecretKey: toBase64(sig.secretKey),
    createdAt: now.toISOString(),
  };
  kem.secretKey.fill(0);
  sig.secretKey.fill(0);
  return bundle;
}

/** Runs `use` with the decoded decapsulation key and wipes the decoded copy afterwards. */
export function withKemSecretKey<T>(bundle: NodeKeyBundle, use: (secretKey: Uint8Array) => T): T {
  const secretKey = fromBase64(bundle.kemSecretKey);
  try {
    return use(secretKey);
  } finally {
    secretKey.fill(0);
  }
}

function isComplete(stored: Partial<NodeKeyBundle> | null | undefined): stored is NodeKeyBundle {
  if (!stored || typeof stored !== "object") return false;
  const keys = [stored.kemPublicKey, stored.kemSecretKey, stored.sigPublicKey, stored.sigSecretKey];
  return keys.every((key) => typeof key === "string" && key !== "");
}

/**
 * Reads the bundle afresh on every call and creates it when it is missing or half-filled.
 * Creation is single-flight: callers that find no bundle while one is being made, or whose read
 * began before a creation ended, get that same bundle instead of making a second one.
 */
export class NodeKeys {
  private creation: Promise<NodeKeyBundle> | null = null;
  private creationsEnded = 0;

  constructor(private readonly store: PqcKeyStore) {}

  async ensureKeys(): Promise<NodeKeyBundle> {
    if (this.creation) return this.creation;
    const endedBefore = this.creationsEnded;
    const stored = await this.store.load();
    if (isComplete(stored)) return stored;
    if (this.creation) return this.creation;
    if (this.creationsEnded !== endedBefore) return this.ensureKeys();
    this.creation = this.create().finally(() => {
      this.creation = null;
      this.creationsEnded++;
    });
    return this.creation;
  }

  private async create(): Promise<NodeKeyBundle> {
    const bundle = createNodeKeyBundle();
    await this.store.save(bundle);
    return bundle;
  }
}
