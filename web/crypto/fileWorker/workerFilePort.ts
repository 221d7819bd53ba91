import type { PlainRequest, ReadProgress } from "../../foundation/requests/bodyReader";
import type { FileAnswerKind, FileOpening } from "./fileOpening";
import type { FetchedAnswer, FilePort } from "./filePort";
import type { FromWorker, ToWorker } from "./protocol";

type Waiting = { resolve: (value: never) => void; reject: (error: Error) => void; progress?: ReadProgress };

/** The page's side of the file worker, which it starts at the first use. */
export class WorkerFilePort implements FilePort {
  private worker: Worker | null = null;
  private readonly waiting = new Map<number, Waiting>();
  private nextId = 1;

  constructor(private readonly start: () => Worker) {}

  private send(message: ToWorker): void {
    if (!this.worker) {
      this.worker = this.start();
      this.worker.onmessage = ({ data }: MessageEvent<FromWorker>) => this.receive(data);
      // a worker that failed to load or died fails everything it held
      this.worker.onerror = (event) => {
        event.preventDefault();
        this.worker?.terminate();
        this.worker = null;
        const error = new Error(event.message || "The file worker stopped");
        for (const waiting of this.waiting.values()) waiting.reject(error);
        this.waiting.clear();
      };
    }
    this.worker.postMessage(message);
  }

  private receive(message: FromWorker): void {
    const waiting = this.waiting.get(message.id);
    if (!waiting) return;
    if (message.type === "progress") {
      waiting.progress?.(message.loaded, message.total);
      return;
    }
    this.waiting.delete(message.id);
    if (message.type === "failed") waiting.reject(new Error(message.message));
    else waiting.resolve((message.type === "fetched" ? message.answer : message.opening) as never);
  }

  private ask<T>(build: (id: number) => ToWorker, progress?: ReadProgress): Promise<T> {
    const id = this.nextId++;
    const answer = new Promise<T>((resolve, reject) => this.waiting.set(id, { resolve, reject, progress }));
    this.send(build(id));
    return answer;
  }

  fetch(request: PlainRequest, signal: AbortSignal | undefined, progress: ReadProgress): Promise<FetchedAnswer> {
    if (signal?.aborted) return Promise.reject(new Error("canceled"));
    let sent = 0;
    const answer = this.ask<FetchedAnswer>((id) => ((sent = id), { type: "fetch", id, request }), progress);
    signal?.addEventListener("abort", () => this.worker?.postMessage({ type: "abort", id: sent } satisfies ToWorker), {
      once: true,
    });
    return answer;
  }

  open(job: number, kind: FileAnswerKind, nodeId: string, kemSecretKey: Uint8Array): Promise<FileOpening> {
    try {
      // the message carries a copy; the page's own is wiped at once
      return this.ask<FileOpening>((id) => ({ type: "open", id, job, kind, nodeId, kemSecretKey }));
    } finally {
      kemSecretKey.fill(0);
    }
  }

  drop(job: number): void {
    this.worker?.postMessage({ type: "drop", job } satisfies ToWorker);
  }
}
