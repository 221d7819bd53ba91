// A large answer read through a fetch stream reader: the engine hands it over in network-sized
// slices instead of one whole-body read that holds the thread for seconds. Plain fetch, no HTTP
// client, so that the file worker reads the same way the page does.

/** A request as it goes out: the client has already added its headers. */
export interface PlainRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
}

export interface PlainAnswer {
  status: number;
  statusText: string;
  headers: Record<string, string>;
  bytes: Uint8Array;
}

export type ReadProgress = (loaded: number, total: number | undefined) => void;

/** The body ended at another length than the one announced. */
export class LengthMismatchError extends Error {
  constructor() {
    super("The answer differs in length from the one announced");
  }
}

/** Joins the slices into one buffer. */
function joined(slices: Uint8Array[], loaded: number): Uint8Array {
  if (slices.length === 1) return slices[0];
  const whole = new Uint8Array(loaded);
  let at = 0;
  for (const slice of slices) {
    whole.set(slice, at);
    at += slice.length;
  }
  return whole;
}

async function readSlices(
  body: ReadableStream<Uint8Array>,
  total: number | undefined,
  progress: ReadProgress | undefined,
): Promise<Uint8Array> {
  const reader = body.getReader();
  // An announced length is written straight into one buffer; else the slices are joined at the end.
  const whole = total !== undefined ? new Uint8Array(total) : undefined;
  const slices: Uint8Array[] = [];
  let loaded = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    if (whole && loaded + value.length <= whole.length) whole.set(value, loaded);
    else slices.push(value);
    loaded += value.length;
    progress?.(loaded, total);
  }
  if (whole && loaded === whole.length) return whole;
  if (whole) throw new LengthMismatchError();
  return joined(slices, loaded);
}

/** Sends the request with only its own headers and reads the whole answer in slices. */
export async function fetchInSlices(
  request: PlainRequest,
  signal: AbortSignal | undefined,
  progress: ReadProgress | undefined,
): Promise<PlainAnswer> {
  const answer = await fetch(request.url, {
    method: request.method,
    headers: request.headers,
    signal,
    credentials: "omit",
  });
  const length = Number(answer.headers.get("content-length") ?? Number.NaN);
  const total = Number.isSafeInteger(length) && length >= 0 ? length : undefined;
  const bytes = answer.body ? await readSlices(answer.body, total, progress) : new Uint8Array(0);
  return {
    status: answer.status,
    statusText: answer.statusText,
    headers: Object.fromEntries(answer.headers.entries()),
    bytes,
  };
}
