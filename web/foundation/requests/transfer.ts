// Large transfers (uploads, KestraSend sends, file and envelope downloads) may
// take longer than the client's 25 s per request; they fail only when no bytes
// have moved for that long.
import { AxiosError, type AxiosRequestConfig } from "axios";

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
>;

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
  arm();
  try {
    return await send({
      timeout: 0,
      signal: controller.signal,
      onUploadProgress: arm,
      onDownloadProgress: arm,
      maxBodyLength: Infinity,
      maxContentLength: Infinity,
    });
  } catch (error) {
    if (stalled) throw new AxiosError(`timeout of ${stallMs}ms exceeded`, AxiosError.ECONNABORTED);
    throw error;
  } finally {
    clearTimeout(timer);
  }
}
