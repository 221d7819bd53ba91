// Large transfers (uploads, KestraSend sends, file and envelope downloads) may
// take longer than the client's 25 s per request; they fail only when no bytes
// have moved for that long.
import { AxiosError, type AxiosRequestConfig } from "axios";
import type { StallClock } from "../coreClient";
import { eventFraction, type ProgressEventLike, type ProgressListener, stagedProgress } from "../transferProgress";
import { AnswerTooLargeError, answerLimits } from "./bodyReader";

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

/** Who hears how far the request body and the answer have moved. */
export interface TransferListeners {
  upload?: ProgressListener;
  download?: ProgressListener;
}

/**
 * A file send's stages, weighted alike: the file read and sealed, the request body sent, and the
 * answer read, which may repeat the whole message.
 */
export function fileSendListeners(onProgress: ProgressListener | undefined): {
  read?: ProgressListener;
  transfer?: TransferListeners;
} {
  if (!onProgress) return {};
  const stage = stagedProgress([1, 1, 1], onProgress);
  return { read: stage(0), transfer: { upload: stage(1), download: stage(2) } };
}

/** Runs `send` without the whole-exchange time-out and aborts it when progress stalls. */
export async function withProgressTimeout<T>(
  send: (options: TransferOptions) => Promise<T>,
  listeners: TransferListeners = {},
): Promise<T> {
  const stallMs = transferPolicy.stallMs;
  const controller = new AbortController();
  let stalled = false;
  let tooLarge = false;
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
  const moved = (listener: ProgressListener | undefined) => (event: ProgressEventLike) => {
    arm();
    listener?.(eventFraction(event));
  };
  // The client's own reader (the answer to a file sent) keeps no limit: it is stopped here, at its
  // first progress when it announces more.
  const received = (listener: ProgressListener | undefined) => {
    const progressed = moved(listener);
    return (event: ProgressEventLike) => {
      if (Math.max(event.loaded, event.total ?? 0) > answerLimits.maxBytes) {
        tooLarge = true;
        controller.abort();
      } else progressed(event);
    };
  };
  arm();
  try {
    return await send({
      timeout: 0,
      signal: controller.signal,
      onUploadProgress: moved(listeners.upload),
      onDownloadProgress: received(listeners.download),
      maxBodyLength: Infinity,
      maxContentLength: answerLimits.maxBytes,
      kvStallClock,
    });
  } catch (error) {
    if (stalled) throw new AxiosError(`timeout of ${stallMs}ms exceeded`, AxiosError.ECONNABORTED);
    if (tooLarge) throw new AxiosError(new AnswerTooLargeError().message, AxiosError.ERR_BAD_RESPONSE);
    throw error;
  } finally {
    clearTimeout(timer);
  }
}
