/// <reference lib="webworker" />
import { LocalFilePort } from "./filePort";
import type { FromWorker, ToWorker } from "./protocol";

// The file worker: fetches large file answers and opens them on a thread of its own, so that
// neither the reading nor the decrypting of hundreds of megabytes holds the page. The opened
// file's buffer is handed over, not copied.

const scope = self as unknown as DedicatedWorkerGlobalScope;
const port = new LocalFilePort();
const aborts = new Map<number, AbortController>();
// progress goes out at most this often: the page needs no more to show a percentage
const progressEveryMs = 50;

const post = (message: FromWorker, transfer: Transferable[] = []) => scope.postMessage(message, transfer);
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
    .fetch(message.request, controller.signal, progress)
    .then((answer) => post({ type: "fetched", id, answer }, answer.body ? [answer.body.buffer] : []), failed(id))
    .finally(() => aborts.delete(id));
}

scope.onmessage = ({ data }: MessageEvent<ToWorker>) => {
  switch (data.type) {
    case "fetch":
      fetchAnswer(data.id, data);
      break;
    case "abort":
      aborts.get(data.id)?.abort();
      break;
    case "open":
      port
        .open(data.job, data.kind, data.nodeId, data.kemSecretKey)
        .then(
          (opening) =>
            post({ type: "opened", id: data.id, opening }, [
              ("opened" in opening ? opening.opened.bytes : opening.serverDecrypt).buffer,
            ]),
          failed(data.id),
        );
      break;
    case "drop":
      port.drop(data.job);
      break;
  }
};
