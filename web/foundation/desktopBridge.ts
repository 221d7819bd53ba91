// The client's one door to the native side: the secure store with its
// local-storage fallback, the four stored records, the PIN and biometric
// commands and the link opener.
import { checkPin, newPinRecord } from "./fallbackPin";
import { userAnswer } from "./generations";
import { invokeCommand, isDesktopShell } from "./hostObject";
import { readProtected, removeStored, writeProtected } from "./protectedStorage";
import type { NodeRecord, PinStatusResponse, PinVerifyResponse, SessionRecord, StoredCredentials } from "./records";

export { isDesktopShell } from "./hostObject";

const fallbackPrefix = "kv_desktop_";
const fallbackPinKey = "kv_desktop_fallback_pin";

export async function secureSet(key: string, value: string): Promise<void> {
  if (isDesktopShell()) {
    try {
      await invokeCommand("secure_store_set", { key, value });
      // The native copy is now the current one; an older local copy must not
      // outlive it.
      removeStored(fallbackPrefix + key);
      return;
    } catch {
      // The local copy takes over.
    }
  }
  await writeProtected(fallbackPrefix + key, value);
}

export async function secureGet(key: string): Promise<string | null> {
  if (isDesktopShell()) {
    try {
      const value = await invokeCommand<string | null>("secure_store_get", { key });
      if (value !== null && value !== undefined) return value;
    } catch {
      // Fall through to the local copy.
    }
  }
  return readProtected(fallbackPrefix + key);
}

export async function secureDelete(key: string): Promise<void> {
  if (isDesktopShell()) {
    try {
      await invokeCommand("secure_store_delete", { key });
    } catch {
      // The local copy is removed all the same.
    }
  }
  removeStored(fallbackPrefix + key);
}

async function saveRecord(key: string, record: unknown): Promise<void> {
  await secureSet(key, JSON.stringify(record));
}

async function loadRecord<T>(key: string): Promise<T | null> {
  const text = await secureGet(key);
  if (text === null || text === "") return null;
  return JSON.parse(text) as T;
}

export const saveSession = (record: SessionRecord) => saveRecord("session", record);
export const loadSession = () => loadRecord<SessionRecord>("session");
export const clearSession = () => secureDelete("session");

export const saveCredentials = (record: StoredCredentials) => saveRecord("credentials", record);
export const loadCredentials = () => loadRecord<StoredCredentials>("credentials");
export const clearCredentials = () => secureDelete("credentials");

export const saveNodeRecord = (record: NodeRecord) => saveRecord("node_identity", record);
export const loadNodeRecord = () => loadRecord<NodeRecord>("node_identity");
export const clearNodeRecord = () => secureDelete("node_identity");

export const savePqcKeys = <T>(bundle: T) => saveRecord("pqc_keys", bundle);
export const loadPqcKeys = <T>() => loadRecord<T>("pqc_keys");
export const clearPqcKeys = () => secureDelete("pqc_keys");

export async function openExternalUrl(address: string): Promise<void> {
  const url = address.trim();
  if (!url.startsWith("https://")) return;
  if (isDesktopShell()) {
    try {
      await invokeCommand("open_external_url", { url });
      return;
    } catch {
      // Let the browser open it instead.
    }
  }
  if (typeof window !== "undefined") window.open(url, "_blank", "noopener,noreferrer");
}

export async function getVaultPinStatus(): Promise<PinStatusResponse> {
  if (isDesktopShell()) return invokeCommand<PinStatusResponse>("vault_pin_status");
  // A record that no longer decrypts (its key went with the web view's storage) can never verify: it counts as no
  // PIN, so the user sets a new one instead of being locked out.
  const record = await readProtected(fallbackPinKey);
  return { has_pin: record !== null && record !== "", biometric_available: false, failed_attempts: 0 };
}

export async function setVaultPin(pin: string): Promise<void> {
  if (isDesktopShell()) {
    await invokeCommand("vault_pin_set", { pin });
    return;
  }
  await writeProtected(fallbackPinKey, newPinRecord(pin));
}

export async function verifyVaultPin(pin: string): Promise<PinVerifyResponse> {
  if (isDesktopShell()) {
    const reply = await invokeCommand<PinVerifyResponse>("vault_pin_verify", { pin });
    if (reply.wiped) {
      // The host wiped its session and credentials; local copies go too.
      removeStored(fallbackPrefix + "session");
      removeStored(fallbackPrefix + "credentials");
    }
    return reply;
  }
  const { valid, legacy } = checkPin(await readProtected(fallbackPinKey), pin);
  if (valid && legacy) {
    try {
      await writeProtected(fallbackPinKey, newPinRecord(pin));
    } catch {
      // The old record still verifies; the next match tries again.
    }
  }
  return { valid, remaining_attempts: 5, wiped: false };
}

async function biometricAnswer(reason: string): Promise<boolean> {
  try {
    return (await invokeCommand<boolean>("biometric_authenticate", { reason })) === true;
  } catch {
    return false;
  }
}

/** The fingerprint prompt; an answer given after a lock or a session end rejects as `Superseded`. */
export async function authenticateBiometric(reason: string): Promise<boolean> {
  if (!isDesktopShell()) return false;
  return userAnswer(biometricAnswer(reason));
}
