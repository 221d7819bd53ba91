import { LocalFilePort } from "./filePort";
import type { FromWorker, ToWorker } from "./protocol";

// What the file worker does with the page's messages, apart from the worker itself so that it
// runs in tests too. Jobs are numbered by the page, once for the page's whole life: a worker
// started again after a failure never hands out a number an earlier one used.

// progress goes out at most this often: the page needs no more to show a percentage
const progressEveryMs = 50;

/** Serves one worker's messages; `post` sends to the page, handing over the buffers listed. */
export function serveFilePort(post: (message: FromWorker, transfer?: Transferable[]) => void) {
  const port = new LocalFilePort();
  const aborts = new Map<number, AbortController>();
  const failed = (id: number) => (error: unknown) =>
    post({ type: "failed", id, message: error instanceof Error ? error.message : String(error) });

  function fetchAnswer(id: number, message: Extract<ToWorker, { type: "fetch" }>) {
    const controller = new AbortController();
    aborts.set(id, controller);
    let sent = 0;
    const progress = (loaded: number, total: number | undefined) => {
      const now = performance.now();
      if (now - sent < progressEveryMs && loaded !== total) return;
      sent = now;
      post({ type: "progress", id, loaded, total });
    };
    port
      .fetch(message.request, controller.signal, progress, id)
      .then((answer) => post({ type: "fetched", id, answer }, answer.body ? [answer.body.buffer] : []), failed(id))
      .finally(() => aborts.delete(id));
  }

  return (data: ToWorker): void => {
    switch (data.type) {
      case "fetch":
        fetchAnswer(data.id, data);
        break;
      case "abort":
        aborts.get(data.id)?.abort();
        break;
      case "open":
        port
          .open(data.job, data.kind, data.nodeId, data.signers, data.kemSecretKey)
          .then(
            (opening) =>
              post({ type: "opened", id: data.id, opening }, [
                ("opened" in opening ? opening.opened.bytes : opening.serverDecrypt).buffer,
              ]),
            failed(data.id),
          );
        break;
      case "grant":
        port
          .grant(data.job, data.recipientKey, data.kemSecretKey)
          .then((grant) => post({ type: "granted", id: data.id, grant }), failed(data.id));
        break;
      case "drop":
        port.drop(data.job);
        break;
      case "abortAll":
        port.abortAll();
        break;
    }
  };
}
