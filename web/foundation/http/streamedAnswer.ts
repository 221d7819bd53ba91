// Large answers read through a fetch stream reader (bodyReader.ts), as the HTTP
// client's adapter. Only body-less requests go this way; a request with a body keeps the
// XHR path, whose upload progress feeds the no-progress clock. axios's own fetch
// adapter adds a User-Agent header, which the core's CORS answer does not allow,
// so the page's preflight fails; this reader sends only the request's own headers.
import axios, {
  AxiosError,
  AxiosHeaders,
  type AxiosAdapter,
  type AxiosResponse,
  type InternalAxiosRequestConfig,
} from "axios";
import { coreClient } from "../coreClient";
import { fetchInSlices, isRefusedAnswer, type PlainAnswer, type PlainRequest, type ReadProgress } from "./bodyReader";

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

async function readInSlices(config: InternalAxiosRequestConfig): Promise<AxiosResponse> {
  try {
    const answer = await fetchInSlices(
      plainRequest(config),
      config.signal as AbortSignal | undefined,
      readProgress(config),
    );
    return clientResponse(config, answer, answer.bytes);
  } catch (error) {
    throw failure(error, config);
  }
}

/** The adapter for the core's large answers: body-less requests read in slices, the rest through the client's own (XHR in the page). */
export const largeAnswerAdapter: AxiosAdapter = (config) =>
  config.data === undefined ? readInSlices(config) : axios.getAdapter(coreClient.defaults.adapter)(config);
