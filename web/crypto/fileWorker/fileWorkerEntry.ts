/// <reference lib="webworker" />
import { serveFilePort } from "./fileWorkerService";
import type { FromWorker, ToWorker } from "./protocol";

// The file worker: fetches large file answers and opens them on a thread of its own, so that
// neither the reading nor the decrypting of hundreds of megabytes holds the page. The opened
// file's buffer is handed over, not copied.

const scope = self as unknown as DedicatedWorkerGlobalScope;
const serve = serveFilePort((message: FromWorker, transfer: Transferable[] = []) =>
  scope.postMessage(message, transfer),
);
scope.onmessage = ({ data }: MessageEvent<ToWorker>) => serve(data);
