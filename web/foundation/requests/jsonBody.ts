// A JSON request body carrying a whole file: the base64 ciphertext the crypto
// vault made goes in as a piece of its own, so no copy of hundreds of
// megabytes is scanned for characters to escape (base64 has none).
import type { AxiosRequestConfig } from "axios";

const rawMember = "ciphertext";

/** The body in its members' order, as a Blob the HTTP client sends as it stands. */
export function jsonBlob(body: Record<string, unknown>): Blob {
  const members = Object.entries(body).filter(([, value]) => value !== undefined);
  const pieces = members.flatMap(([name, value], index) => {
    const key = `${index > 0 ? "," : ""}${JSON.stringify(name)}:`;
    return name === rawMember && typeof value === "string" ? [key, '"', value, '"'] : [key, JSON.stringify(value)];
  });
  return new Blob(["{", ...pieces, "}"], { type: "application/json" });
}

export const jsonBlobOptions: AxiosRequestConfig = { headers: { "Content-Type": "application/json" } };
