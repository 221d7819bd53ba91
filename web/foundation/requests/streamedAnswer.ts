// A large answer read through a fetch stream reader: the engine hands it over in
// network-sized slices instead of one whole-body read that holds the page for
// seconds. Only body-less requests go this way; a request with a body keeps the
// XHR path, whose upload progress feeds the no-progress clock. axios's own fetch
// adapter adds a User-Agent header, which the core's CORS answer does not allow,
// so the page's preflight fails; this reader sends only the request's own headers.
import axios, {
  AxiosError,
  AxiosHeaders,
  type AxiosAdapter,
  type AxiosProgressEvent,
  type AxiosResponse,
  type InternalAxiosRequestConfig,
} from "axios";
import { coreClient } from "../coreClient";

/** Joins the slices into one buffer, written in place when the length was announced. */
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
  progress: ((event: AxiosProgressEvent) => void) | undefined,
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
    progress?.({ loaded, total, bytes: value.length, lengthComputable: total !== undefined, download: true });
  }
  if (whole && loaded === whole.length) return whole;
  if (whole) throw new AxiosError("The answer differs in length from the one announced", AxiosError.ERR_NETWORK);
  return joined(slices, loaded);
}

function failure(error: unknown, config: InternalAxiosRequestConfig): AxiosError {
  if (error instanceof AxiosError) return error;
  if (config.signal?.aborted) return new AxiosError("canceled", AxiosError.ERR_CANCELED, config);
  return new AxiosError("Network Error", AxiosError.ERR_NETWORK, config);
}

async function readInSlices(config: InternalAxiosRequestConfig): Promise<AxiosResponse> {
  const headers = AxiosHeaders.from(config.headers);
  try {
    const answer = await fetch(axios.getUri(config), {
      method: (config.method ?? "get").toUpperCase(),
      headers: headers.toJSON() as Record<string, string>,
      signal: config.signal as AbortSignal | undefined,
      credentials: "omit",
    });
    const length = Number(answer.headers.get("content-length") ?? Number.NaN);
    const total = Number.isSafeInteger(length) && length >= 0 ? length : undefined;
    const data = answer.body ? await readSlices(answer.body, total, config.onDownloadProgress) : new Uint8Array(0);
    const response: AxiosResponse = {
      data,
      status: answer.status,
      statusText: answer.statusText,
      headers: new AxiosHeaders(Object.fromEntries(answer.headers.entries())),
      config,
      request: null,
    };
    const valid = config.validateStatus ? config.validateStatus(answer.status) : answer.ok;
    if (valid) return response;
    const code = answer.status >= 500 ? AxiosError.ERR_BAD_RESPONSE : AxiosError.ERR_BAD_REQUEST;
    throw new AxiosError(`Request failed with status code ${answer.status}`, code, config, null, response);
  } catch (error) {
    throw failure(error, config);
  }
}

/** The adapter for the core's large answers: body-less requests read in slices, the rest through the client's own (XHR in the page). */
export const largeAnswerAdapter: AxiosAdapter = (config) =>
  config.data === undefined ? readInSlices(config) : axios.getAdapter(coreClient.defaults.adapter)(config);
