// A JSON request body carrying a whole file: each base64 ciphertext the crypto
// vault made (or the service sent, in an envelope) goes in as a piece of its
// own, so no copy of hundreds of megabytes is scanned for characters to escape.
import type { AxiosRequestConfig } from "axios";

const rawMember = "ciphertext";

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && Object.getPrototypeOf(value) === Object.prototype;
}

function jsonPieces(value: unknown): BlobPart[] {
  if (!isPlainObject(value)) return [JSON.stringify(value)];
  const members = Object.entries(value).filter(([, member]) => member !== undefined);
  const pieces = members.flatMap(([name, member], index) => {
    const key = `${index > 0 ? "," : ""}${JSON.stringify(name)}:`;
    // base64 has nothing to escape; a streamed ciphertext is a Blob of it, a fetched one its bytes
    const raw = typeof member === "string" || member instanceof Blob || member instanceof Uint8Array;
    return name === rawMember && raw ? [key, '"', member as BlobPart, '"'] : [key, ...jsonPieces(member)];
  });
  return ["{", ...pieces, "}"];
}

/** The body in its members' order, as a Blob the HTTP client sends as it stands. */
export function jsonBlob(body: Record<string, unknown>): Blob {
  return new Blob(jsonPieces(body), { type: "application/json" });
}

export const jsonBlobOptions: AxiosRequestConfig = { headers: { "Content-Type": "application/json" } };
