// Answers that carry a whole file (a KestraSend message, an envelope, a
// decrypted document) are read as bytes and parsed around their long members.
import { type AxiosResponse, isAxiosError } from "axios";
import { type LongMembers, parseJsonBytes } from "./jsonBytes";
import { type TransferListeners, type TransferOptions, withProgressTimeout } from "./transfer";

const utf8 = new TextDecoder();

function asBytes(data: unknown): Uint8Array {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  return new TextEncoder().encode(typeof data === "string" ? data : JSON.stringify(data ?? null));
}

/** A failed answer's body as the other requests see it: parsed JSON, else its text. */
export function withReadableBody(error: unknown): unknown {
  if (isAxiosError(error) && error.response) {
    const bytes = asBytes(error.response.data);
    try {
      error.response.data = JSON.parse(utf8.decode(bytes));
    } catch {
      error.response.data = utf8.decode(bytes);
    }
  }
  return error;
}

/** Sends a large transfer whose answer is JSON carrying a whole file; resolves with that JSON. */
export async function largeJsonTransfer(
  send: (options: TransferOptions) => Promise<AxiosResponse>,
  longAs: LongMembers = "text",
  listeners?: TransferListeners,
): Promise<unknown> {
  try {
    const response = await withProgressTimeout(
      (options) => send({ ...options, responseType: "arraybuffer" }),
      listeners,
    );
    return await parseJsonBytes(asBytes(response.data), longAs);
  } catch (error) {
    throw withReadableBody(error);
  }
}
