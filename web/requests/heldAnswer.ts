// A large file answer that the page never reads: the file port (the file worker) fetches it and
// keeps its body until the crypto vault opens it there. The HTTP client still builds the request
// and handles the answer's status, so sign-in renewal and error texts work as for any request.
import type { AxiosAdapter, AxiosResponse } from "axios";
import type { FileOpening, FilePort, OpenedFile } from "../crypto/fileWorker";
import { withReadableBody } from "../foundation/http/largeJson";
import { clientResponse, failure, plainRequest, readProgress } from "../foundation/http/streamedAnswer";
import { type TransferListeners, type TransferOptions, withProgressTimeout } from "../foundation/http/transfer";

/** A fetched answer's body as the file port holds it. */
export interface HeldAnswer {
  port: FilePort;
  job: number;
}

const heldAnswerAdapter =
  (port: FilePort): AxiosAdapter =>
  async (config) => {
    try {
      const answer = await port.fetch(
        plainRequest(config),
        config.signal as AbortSignal | undefined,
        readProgress(config),
      );
      try {
        return clientResponse(config, answer, answer.job !== null ? answer.job : answer.body);
      } catch (error) {
        if (answer.job !== null) port.drop(answer.job);
        throw error;
      }
    } catch (error) {
      throw failure(error, config);
    }
  };

/** Sends a request whose answer carries a whole file; resolves once the port holds the answer. */
export async function heldFileTransfer(
  port: FilePort,
  send: (options: TransferOptions) => Promise<AxiosResponse>,
  listeners?: TransferListeners,
): Promise<HeldAnswer> {
  try {
    const response = await withProgressTimeout(
      (options) => send({ ...options, adapter: heldAnswerAdapter(port) }),
      listeners,
    );
    return { port, job: response.data as number };
  } catch (error) {
    throw withReadableBody(error);
  }
}

/** The file of a message's opening: only an envelope can need the core service instead. */
export function openedFile(opening: FileOpening): OpenedFile {
  if (!("opened" in opening)) throw new Error("A message's file is never decrypted by the core service");
  return opening.opened;
}
