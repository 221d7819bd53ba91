// Local-storage values written encrypted (AES-256-GCM) under a key that never
// leaves the web view: it is created non-exportable and kept in IndexedDB.
// Layout of a protected value: the marker below, then base64 of the 12-byte
// nonce followed by the ciphertext and tag. Anything else is a plain value.
import { fromBase64, randomBytes, toBase64 } from "./codecs";

const protectedMarker = "kvp1:";
const keyDatabase = "kestravale-fallback";
const keyTable = "keys";
const keyId = "local-storage";

let keyPromise: Promise<CryptoKey> | null = null;

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

function openKeyDatabase(): Promise<IDBDatabase> {
  const req = indexedDB.open(keyDatabase, 1);
  req.onupgradeneeded = () => req.result.createObjectStore(keyTable);
  return request(req);
}

async function readStoredKey(db: IDBDatabase): Promise<CryptoKey | undefined> {
  return request(db.transaction(keyTable, "readonly").objectStore(keyTable).get(keyId));
}

async function loadOrCreateKey(): Promise<CryptoKey> {
  const db = await openKeyDatabase();
  try {
    const stored = await readStoredKey(db);
    if (stored) return stored;
    const key = await crypto.subtle.generateKey({ name: "AES-GCM", length: 256 }, false, ["encrypt", "decrypt"]);
    try {
      await request(db.transaction(keyTable, "readwrite").objectStore(keyTable).add(key, keyId));
      return key;
    } catch {
      // Another page of this origin stored its key first: use that one.
      const winner = await readStoredKey(db);
      if (!winner) throw new Error("The fallback storage key could not be kept");
      return winner;
    }
  } finally {
    db.close();
  }
}

function protectionKey(): Promise<CryptoKey> {
  if (!keyPromise) {
    keyPromise = loadOrCreateKey();
    keyPromise.catch(() => {
      keyPromise = null;
    });
  }
  return keyPromise;
}

// The storage key is bound in as associated data, so a value copied under
// another key does not decrypt.
function boundTo(storageKey: string): Uint8Array<ArrayBuffer> {
  return new TextEncoder().encode(storageKey);
}

export async function writeProtected(storageKey: string, value: string): Promise<void> {
  const key = await protectionKey();
  const nonce = randomBytes(12) as Uint8Array<ArrayBuffer>;
  const sealed = await crypto.subtle.encrypt(
    { name: "AES-GCM", iv: nonce, additionalData: boundTo(storageKey) },
    key,
    new TextEncoder().encode(value),
  );
  const packed = new Uint8Array(12 + sealed.byteLength);
  packed.set(nonce);
  packed.set(new Uint8Array(sealed), 12);
  localStorage.setItem(storageKey, protectedMarker + toBase64(packed));
}

export function isProtectedForm(stored: string): boolean {
  return stored.startsWith(protectedMarker);
}

// A plain value reads as it is; a protected one that no longer decrypts (its
// key was lost with the web view's key storage) reads as absent.
export async function readProtected(storageKey: string): Promise<string | null> {
  const stored = localStorage.getItem(storageKey);
  if (stored === null || !isProtectedForm(stored)) return stored;
  try {
    const packed = fromBase64(stored.slice(protectedMarker.length)) as Uint8Array<ArrayBuffer>;
    const key = await protectionKey();
    const plain = await crypto.subtle.decrypt(
      { name: "AES-GCM", iv: packed.subarray(0, 12), additionalData: boundTo(storageKey) },
      key,
      packed.subarray(12),
    );
    return new TextDecoder().decode(plain);
  } catch {
    return null;
  }
}

export function removeStored(storageKey: string): void {
  localStorage.removeItem(storageKey);
}
