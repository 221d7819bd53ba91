import { MlKem768 } from "mlkem";

// Reference implementations measured in the same run: an independent ML-KEM-768, and the classical
// WebCrypto operations (P-256 ECDH and ECDSA with AES-GCM) that a pre-quantum client would use.

export async function independentKem() {
  const kem = new MlKem768();
  const [publicKey, secretKey] = await kem.generateKeyPair();
  const [ciphertext] = await kem.encap(publicKey);
  return {
    keygen: () => kem.generateKeyPair(),
    encaps: () => kem.encap(publicKey),
    decaps: () => kem.decap(ciphertext, secretKey),
  };
}

const ecdh = { name: "ECDH", namedCurve: "P-256" } as const;
const ecdsa = { name: "ECDSA", namedCurve: "P-256" } as const;
const ecdsaSha256 = { name: "ECDSA", hash: "SHA-256" } as const;

export async function classicalSigner() {
  const pair = (await crypto.subtle.generateKey(ecdsa, false, ["sign", "verify"])) as CryptoKeyPair;
  const signature = await crypto.subtle.sign(ecdsaSha256, pair.privateKey, new Uint8Array(32));
  return {
    sign: (data: Uint8Array<ArrayBuffer>) => crypto.subtle.sign(ecdsaSha256, pair.privateKey, data),
    verify: (data: Uint8Array<ArrayBuffer>) => crypto.subtle.verify(ecdsaSha256, pair.publicKey, signature, data),
  };
}

async function wrappingKeyFor(privateKey: CryptoKey, publicKey: CryptoKey, usage: KeyUsage): Promise<CryptoKey> {
  const secret = await crypto.subtle.deriveBits({ name: "ECDH", public: publicKey }, privateKey, 256);
  const hkdfKey = await crypto.subtle.importKey("raw", secret, "HKDF", false, ["deriveKey"]);
  const info = new TextEncoder().encode("reference");
  const hkdf = { name: "HKDF", hash: "SHA-256", salt: new Uint8Array(0), info };
  return crypto.subtle.deriveKey(hkdf, hkdfKey, { name: "AES-GCM", length: 256 }, false, [usage]);
}

const newEcdhPair = async () => (await crypto.subtle.generateKey(ecdh, false, ["deriveBits"])) as CryptoKeyPair;
const aesGcm = (iv: Uint8Array<ArrayBuffer>) => ({ name: "AES-GCM", iv });

/**
 * A classical message: content under a fresh key, the key wrapped twice through ephemeral ECDH,
 * one ECDSA signature; opening derives one wrapping key, unwraps, decrypts and verifies.
 */
export async function classicalMessaging(text: string) {
  const recipient = await newEcdhPair();
  const signer = await classicalSigner();
  const iv = new Uint8Array(12);
  const wrapOnce = async (key: Uint8Array<ArrayBuffer>) => {
    const ephemeral = await newEcdhPair();
    const kek = await wrappingKeyFor(ephemeral.privateKey, recipient.publicKey, "encrypt");
    return { ephemeral, wrapped: await crypto.subtle.encrypt(aesGcm(iv), kek, key) };
  };
  const send = async () => {
    const key = crypto.getRandomValues(new Uint8Array(32));
    const aes = await crypto.subtle.importKey("raw", key, "AES-GCM", false, ["encrypt"]);
    const content = await crypto.subtle.encrypt(aesGcm(iv), aes, new TextEncoder().encode(text));
    const copy = await wrapOnce(key);
    await wrapOnce(key);
    await signer.sign(new Uint8Array(content));
    return { content, copy };
  };
  const sample = await send();
  const open = async () => {
    const kek = await wrappingKeyFor(recipient.privateKey, sample.copy.ephemeral.publicKey, "decrypt");
    const key = new Uint8Array(await crypto.subtle.decrypt(aesGcm(iv), kek, sample.copy.wrapped));
    const aes = await crypto.subtle.importKey("raw", key, "AES-GCM", false, ["decrypt"]);
    await crypto.subtle.decrypt(aesGcm(iv), aes, sample.content);
    await signer.verify(new Uint8Array(sample.content));
  };
  return { send, open };
}
