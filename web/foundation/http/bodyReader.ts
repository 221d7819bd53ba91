// A large answer read through a fetch stream reader: the engine hands it over in network-sized
// slices instead of one whole-body read that holds the thread for seconds. Plain fetch, no HTTP
// client, so that the file worker reads the same way the page does.
import { perFileLimitBytes } from "../fileLimit";

/** A request as it goes out: the client has already added its headers. */
export interface PlainRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
  /** A body as text (JSON); a file's goes through the client's own adapter, which reports its upload. */
  body?: string;
}

export interface PlainAnswer {
  status: number;
  statusText: string;
  headers: Record<string, string>;
  bytes: Uint8Array;
}

export type ReadProgress = (loaded: number, total: number | undefined) => void;

const base64Length = (bytes: number) => 4 * Math.ceil(bytes / 3);
/** Room for what surrounds a file's base64 in one JSON layer: its name and type, keys, a group's recipients. */
const jsonRoom = 4 << 20;

/**
 * The largest answer any request can legitimately carry: a file at the limit inside two base64
 * layers (the file in its JSON plaintext, that plaintext's ciphertext in the answer) and their JSON.
 */
export const maxAnswerBytes = base64Length(base64Length(perFileLimitBytes) + jsonRoom) + jsonRoom;

/** The limit a read holds to; tests lower it. */
export const answerLimits = { maxBytes: maxAnswerBytes };

/**
 * The limit of every other answer (records, a token, the lists that are not polled): its largest,
 * a list of a few hundred entries with their public keys, stays well below it. The polled lists
 * set caps of their own, sized for a large account.
 */
export const ordinaryAnswerBytes = 4 << 20;

const tooLargeText = "The answer is larger than any this client accepts";

/** The answer announced or brought more than the limit; nothing beyond the limit was kept. */
export class AnswerTooLargeError extends Error {
  constructor() {
    super(tooLargeText);
  }
}

/** Whether an error is the reader's refusal of the answer, also when it crossed from the file worker as its text. */
export const isRefusedAnswer = (error: unknown): error is Error =>
  error instanceof Error && error.message === tooLargeText;

/** The first buffer of an answer of unknown length; it doubles as the answer grows. */
const firstCapacity = 64 * 1024;

/**
 * Reads the body into one buffer, first of the announced length (exact for a plain answer),
 * grown by doubling up to the limit when the body runs past it. Returns a view of exactly the
 * bytes read.
 */
async function readSlices(
  body: ReadableStream<Uint8Array>,
  announced: number | undefined,
  limit: number,
  progress: ReadProgress | undefined,
): Promise<Uint8Array> {
  const reader = body.getReader();
  const refuse = async (error: Error) => {
    await reader.cancel().catch(() => undefined);
    throw error;
  };
  // checked before anything is allocated: a header alone must not make the page reserve gigabytes
  if (announced !== undefined && announced > limit) return refuse(new AnswerTooLargeError());
  let buffer = new Uint8Array(Math.min(announced || firstCapacity, limit));
  let loaded = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    const needed = loaded + value.length;
    if (needed > limit) return refuse(new AnswerTooLargeError());
    if (needed > buffer.length) {
      let capacity = buffer.length * 2;
      while (capacity < needed) capacity *= 2;
      const grown = new Uint8Array(Math.min(capacity, limit));
      grown.set(buffer.subarray(0, loaded));
      buffer.fill(0);
      buffer = grown;
    }
    buffer.set(value, loaded);
    loaded = needed;
    progress?.(loaded, announced);
  }
  return loaded === buffer.length ? buffer : buffer.subarray(0, loaded);
}

/**
 * The length the answer announces, a hint only: the web view hides the content encoding of an
 * answer from another origin, so the decoded body may well be longer than its Content-Length.
 * A body cut short fails where its content is checked (the JSON parser, the AES-GCM tag, the digest).
 */
function announcedLength(headers: Headers): number | undefined {
  const length = Number(headers.get("content-length") ?? Number.NaN);
  return Number.isSafeInteger(length) && length >= 0 ? length : undefined;
}

/**
 * Sends the request with only its own headers and reads the whole answer in slices, refusing it
 * past `limit` bytes.
 */
export async function fetchInSlices(
  request: PlainRequest,
  signal: AbortSignal | undefined,
  progress: ReadProgress | undefined,
  limit = answerLimits.maxBytes,
): Promise<PlainAnswer> {
  const answer = await fetch(request.url, {
    method: request.method,
    headers: request.headers,
    body: request.body,
    signal,
    credentials: "omit",
  });
  const bytes = answer.body
    ? await readSlices(answer.body, announcedLength(answer.headers), limit, progress)
    : new Uint8Array(0);
  return {
    status: answer.status,
    statusText: answer.statusText,
    headers: Object.fromEntries(answer.headers.entries()),
    bytes,
  };
}
