// The HTTP client's adapter for the core service: every answer is read through a fetch stream
// reader (bodyReader.ts) that stops at the answer's size cap, since the client's own browser
// adapter does not hold to one. A request whose body is a file (a Blob or a form) keeps the
// client's own adapter, whose upload progress feeds the no-progress clock; the large transfer
// around it stops its answer at the cap (transfer.ts). axios's own fetch adapter adds a
// User-Agent header, which the core's CORS answer does not allow, so the page's preflight fails;
// this reader sends only the request's own headers.
import axios, {
  AxiosError,
  AxiosHeaders,
  type AxiosAdapter,
  type AxiosResponse,
  type InternalAxiosRequestConfig,
} from "axios";
import {
  fetchInSlices,
  isRefusedAnswer,
  ordinaryAnswerBytes,
  type PlainAnswer,
  type PlainRequest,
  type ReadProgress,
} from "./bodyReader";

/** The time-out's error as the client words it. */
export const timedOut = (config: InternalAxiosRequestConfig) =>
  new AxiosError(`timeout of ${config.timeout}ms exceeded`, AxiosError.ECONNABORTED, config);

/** Any failure of a plain fetch as the client's error: the reader's refusal, cancelled, or a network error. */
export function failure(error: unknown, config: InternalAxiosRequestConfig): AxiosError {
  if (error instanceof AxiosError) return error;
  if (isRefusedAnswer(error)) return new AxiosError(error.message, AxiosError.ERR_BAD_RESPONSE, config);
  if (config.signal?.aborted) return new AxiosError("canceled", AxiosError.ERR_CANCELED, config);
  return new AxiosError("Network Error", AxiosError.ERR_NETWORK, config);
}

/**
 * The request as the client built it, headers included, with an absolute address: a worker started
 * from an in-memory script would read a relative one against that script's own address.
 */
export function plainRequest(config: InternalAxiosRequestConfig): PlainRequest {
  return {
    url: new URL(axios.getUri(config), globalThis.location?.href).href,
    method: (config.method ?? "get").toUpperCase(),
    headers: AxiosHeaders.from(config.headers).toJSON() as Record<string, string>,
    ...(typeof config.data === "string" ? { body: config.data } : {}),
  };
}

/** The client's answer for one that came back from a plain fetch: `data` for a valid status, else an error. */
export function clientResponse(
  config: InternalAxiosRequestConfig,
  answer: Omit<PlainAnswer, "bytes">,
  data: unknown,
): AxiosResponse {
  const response: AxiosResponse = {
    data,
    status: answer.status,
    statusText: answer.statusText,
    headers: new AxiosHeaders(answer.headers),
    config,
    request: null,
  };
  const valid = config.validateStatus
    ? config.validateStatus(answer.status)
    : answer.status >= 200 && answer.status < 300;
  if (valid) return response;
  const code = answer.status >= 500 ? AxiosError.ERR_BAD_RESPONSE : AxiosError.ERR_BAD_REQUEST;
  throw new AxiosError(`Request failed with status code ${answer.status}`, code, config, null, response);
}

/** Progress as the client reports it, from a reader's counts. */
export const readProgress =
  (config: InternalAxiosRequestConfig): ReadProgress =>
  (loaded, total) =>
    config.onDownloadProgress?.({ loaded, total, bytes: 0, lengthComputable: total !== undefined, download: true });

/** The cap of a request's answer: the one it sets (a large transfer's), else the ordinary one. */
const answerCap = (config: InternalAxiosRequestConfig) =>
  config.maxContentLength !== undefined && config.maxContentLength > 0 ? config.maxContentLength : ordinaryAnswerBytes;

async function readInSlices(config: InternalAxiosRequestConfig): Promise<AxiosResponse> {
  const controller = new AbortController();
  const signal = config.signal as AbortSignal | undefined;
  const forward = () => controller.abort(signal?.reason);
  if (signal?.aborted) forward();
  signal?.addEventListener("abort", forward, { once: true });
  let expired = false;
  const timer = config.timeout
    ? setTimeout(() => {
        expired = true;
        controller.abort();
      }, config.timeout)
    : undefined;
  try {
    const answer = await fetchInSlices(
      plainRequest(config),
      controller.signal,
      readProgress(config),
      answerCap(config),
    );
    const data = config.responseType === "arraybuffer" ? answer.bytes : new TextDecoder().decode(answer.bytes);
    return clientResponse(config, answer, data);
  } catch (error) {
    throw expired ? timedOut(config) : failure(error, config);
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener("abort", forward);
  }
}

/** A body the reader cannot send: a file, whose upload only the client's own adapter reports. */
const carriesFile = (config: InternalAxiosRequestConfig) =>
  config.data !== undefined && config.data !== null && typeof config.data !== "string";

/** The core client's adapter: answers read in slices up to their cap; file bodies through the client's own. */
export const cappedAnswerAdapter: AxiosAdapter = (config) =>
  carriesFile(config) ? axios.getAdapter(axios.defaults.adapter)(config) : readInSlices(config);
