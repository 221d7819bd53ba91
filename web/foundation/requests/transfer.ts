// Large transfers (uploads, KestraSend sends, file and envelope downloads) may
// take longer than the client's 25 s per request; they fail only when no bytes
// have moved for that long.
import { AxiosError, type AxiosRequestConfig } from "axios";
import type { StallClock } from "../coreClient";

export const transferPolicy = { stallMs: 25_000 };

export type TransferOptions = Pick<
  AxiosRequestConfig,
  | "timeout"
  | "signal"
  | "onUploadProgress"
  | "onDownloadProgress"
  | "maxBodyLength"
  | "maxContentLength"
  | "responseType"
  | "adapter"
> & { kvStallClock?: StallClock };

/** Runs `send` without the whole-exchange time-out and aborts it when progress stalls. */
export async function withProgressTimeout<T>(send: (options: TransferOptions) => Promise<T>): Promise<T> {
  const stallMs = transferPolicy.stallMs;
  const controller = new AbortController();
  let stalled = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const arm = () => {
    clearTimeout(timer);
    timer = setTimeout(() => {
      stalled = true;
      controller.abort();
    }, stallMs);
  };
  // A re-login after 401 is not the transfer stalling: the clock stands still
  // meanwhile and the re-sent request starts a fresh one.
  const kvStallClock: StallClock = { pause: () => clearTimeout(timer), restart: arm };
  arm();
  try {
    return await send({
      timeout: 0,
      signal: controller.signal,
      onUploadProgress: arm,
      onDownloadProgress: arm,
      maxBodyLength: Infinity,
      maxContentLength: Infinity,
      kvStallClock,
    });
  } catch (error) {
    if (stalled) throw new AxiosError(`timeout of ${stallMs}ms exceeded`, AxiosError.ECONNABORTED);
    throw error;
  } finally {
    clearTimeout(timer);
  }
}
