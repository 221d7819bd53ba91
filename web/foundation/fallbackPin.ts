// The PIN record kept in local storage when the page runs outside the desktop
// shell: a random salt and the host's iterated PIN hash, never the PIN.
// Records written by earlier versions hold the base64 text of the PIN; they
// still verify, and are replaced by the hashed form after a match.
import { sha256 } from "@noble/hashes/sha2.js";
import { bytesToHex, utf8ToBytes } from "@noble/hashes/utils.js";
import { randomBytes } from "./codecs";

const lockDomain = ":Kestravale-Endpoint-Lock:";
const pinHashRounds = 100_000;

export interface FallbackPinRecord {
  salt: string;
  hash: string;
}

// The same derivation as the host's: SHA-256 over salt text, domain and PIN,
// then 100,000 rounds over the digest and the little-endian round counter.
export function derivePinHash(pin: string, salt: string): string {
  let digest = sha256(utf8ToBytes(salt + lockDomain + pin));
  const block = new Uint8Array(36);
  const counter = new DataView(block.buffer, 32, 4);
  for (let round = 0; round < pinHashRounds; round += 1) {
    block.set(digest);
    counter.setUint32(0, round, true);
    digest = sha256(block);
  }
  return bytesToHex(digest);
}

export function newPinRecord(pin: string): string {
  const salt = bytesToHex(randomBytes(16));
  const record: FallbackPinRecord = { salt, hash: derivePinHash(pin, salt) };
  return JSON.stringify(record);
}

function parseRecord(stored: string): FallbackPinRecord | null {
  try {
    const value: unknown = JSON.parse(stored);
    if (typeof value !== "object" || value === null) return null;
    const { salt, hash } = value as Record<string, unknown>;
    return typeof salt === "string" && typeof hash === "string" ? { salt, hash } : null;
  } catch {
    return null;
  }
}

function sameText(a: string, b: string): boolean {
  if (a.length !== b.length) return false;
  let difference = 0;
  for (let i = 0; i < a.length; i += 1) difference |= a.charCodeAt(i) ^ b.charCodeAt(i);
  return difference === 0;
}

function legacyForm(pin: string): string | null {
  try {
    return btoa(pin);
  } catch {
    return null;
  }
}

export interface PinCheck {
  valid: boolean;
  // True when the record is in the old base64 form and should be re-stored.
  legacy: boolean;
}

export function checkPin(stored: string | null, pin: string): PinCheck {
  if (stored === null || stored === "") return { valid: false, legacy: false };
  const record = parseRecord(stored);
  if (record) return { valid: sameText(derivePinHash(pin, record.salt), record.hash), legacy: false };
  const expected = legacyForm(pin);
  return { valid: expected !== null && sameText(expected, stored), legacy: true };
}
