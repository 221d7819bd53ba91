import { ml_dsa65 } from "@noble/post-quantum/ml-dsa.js";
import { fromBase64, randomBytes, toBase64 } from "../../web/foundation/codecs";
import { encodeBase64 } from "../../web/crypto/bulkText";
import { CryptoVault } from "../../web/crypto/cryptoVault";
import { signingKeyPairFromSeed, signMessage, verifyMessage } from "../../web/crypto/mlDsa";
import { kemDecapsulate, kemEncapsulate, kemKeyPairFromSeed } from "../../web/crypto/mlKem";
import type { NodeKeyBundle } from "../../web/crypto/nodeKeys";
import { medianMs, type Row, watchPageThread } from "./measure";
import { classicalMessaging, classicalSigner, independentKem } from "./references";

// Benchmark bodies shared by the Node runner and a bundle for the web view's engine: nothing here
// touches Node's own modules.

export function benchVault(): CryptoVault {
  let stored: NodeKeyBundle | null = null;
  return new CryptoVault({
    keyStore: {
      load: async () => stored,
      save: async (bundle) => void (stored = bundle),
    },
    decryptEnvelopeOnServer: async () => ({}),
  });
}

const chatText = "Ciao! Ci vediamo alle 18:30 davanti alla stazione, porto io i documenti firmati.";

/** Per-operation medians of ML-KEM-768 and ML-DSA-65 against an independent ML-KEM and classical ECDSA. */
export async function primitiveRows(iterations = 15, dsaReference?: DsaReference): Promise<Row[]> {
  const kem = kemKeyPairFromSeed(randomBytes(64));
  const { ciphertext } = kemEncapsulate(kem.publicKey, randomBytes(32));
  const dsa = signingKeyPairFromSeed(randomBytes(32));
  const message = new TextEncoder().encode(chatText);
  const signature = await signMessage(message, dsa.secretKey);
  const other = await independentKem();
  const classical = await classicalSigner();
  const rows: Row[] = [
    {
      name: "ML-KEM-768 keygen",
      ours: await medianMs(() => kemKeyPairFromSeed(randomBytes(64)), iterations),
      reference: await medianMs(other.keygen, iterations),
      referenceName: "mlkem package",
    },
    {
      name: "ML-KEM-768 encaps",
      ours: await medianMs(() => kemEncapsulate(kem.publicKey, randomBytes(32)), iterations),
      reference: await medianMs(other.encaps, iterations),
      referenceName: "mlkem package",
    },
    {
      name: "ML-KEM-768 decaps",
      ours: await medianMs(() => kemDecapsulate(ciphertext, kem.secretKey), iterations),
      reference: await medianMs(other.decaps, iterations),
      referenceName: "mlkem package",
    },
    {
      name: "ML-DSA-65 sign (deterministic)",
      ours: await medianMs(() => signMessage(message, dsa.secretKey), iterations),
      reference: await medianMs(() => classical.sign(message), iterations),
      referenceName: "WebCrypto ECDSA P-256",
    },
    {
      name: "ML-DSA-65 verify",
      ours: await medianMs(() => verifyMessage(signature, message, dsa.publicKey), iterations),
      reference: await medianMs(() => classical.verify(message), iterations),
      referenceName: "WebCrypto ECDSA P-256",
    },
  ];
  if (dsaReference) {
    const pair = dsaReference.keygen();
    const theirs = dsaReference.sign(message, pair.secretKey);
    rows.push(
      {
        name: "ML-DSA-65 sign (deterministic)",
        ours: rows[3].ours,
        reference: await medianMs(() => dsaReference.sign(message, pair.secretKey), iterations),
        referenceName: dsaReference.name,
      },
      {
        name: "ML-DSA-65 verify",
        ours: rows[4].ours,
        reference: await medianMs(() => dsaReference.verify(message, theirs, pair.publicKey), iterations),
        referenceName: dsaReference.name,
      },
    );
  }
  rows.push({
    name: "ML-DSA-65 sign, library's own message hashing",
    ours: rows[3].ours,
    reference: await medianMs(() => ml_dsa65.sign(message, dsa.secretKey, { extraEntropy: false }), iterations),
    referenceName: "@noble/post-quantum direct",
  });
  return rows;
}

export type DsaReference = {
  name: string;
  keygen: () => { publicKey: Uint8Array; secretKey: Uint8Array };
  sign: (message: Uint8Array, secretKey: Uint8Array) => Uint8Array;
  verify: (message: Uint8Array, signature: Uint8Array, publicKey: Uint8Array) => boolean;
};

/** One message send (content, two wraps, one signature) and a page of ten messages decrypted. */
export async function messageRows(iterations = 15): Promise<Row[]> {
  const alpha = benchVault();
  const beta = benchVault();
  const betaKeys = await beta.ensureKeys();
  const alphaSigningKey = (await alpha.ensureKeys()).sigPublicKey;
  const alphaRegistered = new Map([["alpha", alphaSigningKey]]);
  const page = await Promise.all(
    Array.from({ length: 10 }, async (_, i) => ({
      sender_node_id: "alpha",
      recipient_node_id: "beta",
      sender_kv_public_key: alphaSigningKey,
      ...(await alpha.encryptMeshPayload("alpha", "beta", betaKeys.kemPublicKey, `${chatText} #${i}`)),
    })),
  );
  const classical = await classicalMessaging(chatText);
  return [
    {
      name: "message send (2 wraps + 1 signature)",
      ours: await medianMs(
        () => alpha.encryptMeshPayload("alpha", "beta", betaKeys.kemPublicKey, chatText),
        iterations,
      ),
      reference: await medianMs(classical.send, iterations),
      referenceName: "classical ECDH/ECDSA send",
    },
    {
      name: "page of 10 messages decrypted and verified",
      ours: await medianMs(
        () => Promise.all(page.map((message) => beta.decryptMeshMessage(message, "beta", alphaRegistered))),
        iterations,
      ),
      reference: await medianMs(() => Promise.all(page.map(() => classical.open())), iterations),
      referenceName: "classical ECDH/ECDSA page",
    },
  ];
}

export type BulkStep = { step: string; ms: number; longestBlockMs: number };
export type BulkPhase = { phase: string; steps: BulkStep[] };

function patternedFile(size: number): Uint8Array {
  const file = new Uint8Array(size);
  const block = randomBytes(1 << 16);
  for (let at = 0; at < size; at += block.length) file.set(block.subarray(0, size - at), at);
  return file;
}

type Step = (name: string, run: () => Promise<unknown> | unknown) => Promise<void>;

/** Runs the steps of one phase, each with its own page-thread watch. */
async function phase(name: string, body: (step: Step) => Promise<void>): Promise<BulkPhase> {
  const steps: BulkStep[] = [];
  await body(async (step, run) => {
    const watch = watchPageThread();
    const start = performance.now();
    await run();
    steps.push({ step, ms: performance.now() - start, longestBlockMs: watch.stop() });
  });
  return { phase: name, steps };
}

const fileName = "archive.bin";
const fileType = "application/octet-stream";

/**
 * A KestraSend file of `size` bytes sent and opened through the vault: the caller's steps (the
 * payload text, its parsing) are listed apart from the vault's. `between` runs between the two
 * halves (the Node runner collects garbage there).
 */
export async function vaultBulkPhases(size: number, between?: () => void): Promise<BulkPhase[]> {
  const alpha = benchVault();
  const beta = benchVault();
  const betaKey = (await beta.ensureKeys()).kemPublicKey;
  const alphaRegistered = new Map([["alpha", (await alpha.ensureKeys()).sigPublicKey]]);
  let file: Uint8Array | null = patternedFile(size);
  let base64 = "";
  let plaintext = "";
  let message: Record<string, unknown> = {};
  const send = await phase("send", async (step) => {
    await step("vault: file to base64 in slices", async () => (base64 = await encodeBase64(file as Uint8Array)));
    file = null;
    await step("caller: payload text (no escaping needed)", () => {
      plaintext = `{"filename":"${fileName}","mimeType":"${fileType}","size":${size},"base64":"${base64}"}`;
      base64 = "";
      return plaintext.charCodeAt(plaintext.length >> 1); // the engine joins the text here
    });
    await step("vault: encryptMeshPayload", async () => {
      const payload = await alpha.encryptMeshPayload("alpha", "beta", betaKey, plaintext);
      message = { sender_node_id: "alpha", recipient_node_id: "beta", ...payload };
    });
    plaintext = "";
    await step("caller: request body JSON", () => (message = JSON.parse(JSON.stringify(message))));
  });
  between?.();
  const open = await phase("open", async (step) => {
    let payload: { base64: string; filename: string; mimeType: string } | null = null;
    await step(
      "vault: decryptMeshMessage",
      async () => (plaintext = await beta.decryptMeshMessage(message, "beta", alphaRegistered)),
    );
    message = {};
    await step("caller: JSON.parse of the payload", () => (payload = JSON.parse(plaintext)));
    plaintext = "";
    await step("vault: openKestraSendAttachment", async () => {
      const {
        base64: data,
        filename,
        mimeType,
      } = payload as unknown as { base64: string; filename: string; mimeType: string };
      await beta.openKestraSendAttachment(data, filename, mimeType);
    });
    beta.clearMemoryCache();
  });
  return [send, open];
}

/**
 * The same file handled the direct way, each step in one piece: base64 and JSON at once, WebCrypto
 * for AES-GCM, the whole signed text hashed inside the signature library.
 */
export async function directBulkPhases(size: number, between?: () => void): Promise<BulkPhase[]> {
  const recipient = kemKeyPairFromSeed(randomBytes(64));
  const signer = signingKeyPairFromSeed(randomBytes(32));
  const nonce = randomBytes(12) as Uint8Array<ArrayBuffer>;
  const aes = await crypto.subtle.importKey("raw", randomBytes(32) as Uint8Array<ArrayBuffer>, "AES-GCM", false, [
    "encrypt",
    "decrypt",
  ]);
  let file: Uint8Array | null = patternedFile(size);
  let plaintext = "";
  let ciphertext = "";
  const send = await phase("send", async (step) => {
    await step("file to base64 and payload JSON", () => {
      plaintext = JSON.stringify({
        filename: fileName,
        mimeType: fileType,
        size,
        base64: toBase64(file as Uint8Array),
      });
      file = null;
    });
    await step("encrypt and base64", async () => {
      const bytes = new TextEncoder().encode(plaintext);
      plaintext = "";
      ciphertext = toBase64(new Uint8Array(await crypto.subtle.encrypt({ name: "AES-GCM", iv: nonce }, aes, bytes)));
    });
    await step("two wraps and the signature", () => {
      kemEncapsulate(recipient.publicKey, randomBytes(32));
      kemEncapsulate(recipient.publicKey, randomBytes(32));
      const signed = new TextEncoder().encode(`KV-MESH:alpha:beta:${ciphertext}`);
      ml_dsa65.sign(signed, signer.secretKey, { extraEntropy: false });
    });
  });
  between?.();
  const open = await phase("open", async (step) => {
    let payload: { base64: string } = { base64: "" };
    await step("base64, decrypt, parse", async () => {
      const sealed = fromBase64(ciphertext) as Uint8Array<ArrayBuffer>;
      ciphertext = "";
      const plain = await crypto.subtle.decrypt({ name: "AES-GCM", iv: nonce }, aes, sealed);
      payload = JSON.parse(new TextDecoder().decode(plain));
    });
    await step("file from base64 and its digest", async () => {
      const bytes = fromBase64(payload.base64) as Uint8Array<ArrayBuffer>;
      await crypto.subtle.digest("SHA-256", bytes);
    });
  });
  return [send, open];
}
