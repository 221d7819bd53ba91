import type { PlainRequest, ReadProgress } from "../../foundation/http/bodyReader";
import { Superseded } from "../../foundation/generations";
import type { DocumentKeyGrant } from "../documentEnvelopes";
import type { SignerKeys } from "../signatureChecks";
import type { FileAnswerKind, FileOpening } from "./fileOpening";
import type { FetchedAnswer, FilePort } from "./filePort";
import type { FromWorker, ToWorker } from "./protocol";

type Waiting = { resolve: (value: never) => void; reject: (error: Error) => void; progress?: ReadProgress };

/** A key in a buffer of its own, which can be handed to the worker without carrying anything else along. */
function ownBuffer(key: Uint8Array): Uint8Array<ArrayBuffer> {
  if (key.byteOffset === 0 && key.byteLength === key.buffer.byteLength && key.buffer instanceof ArrayBuffer) {
    return key as Uint8Array<ArrayBuffer>;
  }
  const copy = new Uint8Array(key);
  key.fill(0);
  return copy;
}

/** Wipes what an answer nobody waits for any more carries: a held body is dropped, bytes are zero-filled. */
function wipeUnclaimed(message: FromWorker, drop: (job: number) => void): void {
  if (message.type === "fetched") {
    message.answer.body?.fill(0);
    if (message.answer.job !== null) drop(message.answer.job);
  } else if (message.type === "opened" && "opened" in message.opening) {
    message.opening.opened.bytes.fill(0);
  }
}

/** What a finished request brings back. */
const answerOf = (message: Exclude<FromWorker, { type: "progress" | "failed" }>) =>
  message.type === "fetched" ? message.answer : message.type === "opened" ? message.opening : message.grant;

/**
 * The page's side of the file worker, which it starts at the first use. Request ids, and so job
 * numbers, run on for the page's whole life, also across a worker started again after a failure.
 */
export class WorkerFilePort implements FilePort {
  private worker: Worker | null = null;
  private readonly waiting = new Map<number, Waiting>();
  private nextId = 1;

  constructor(private readonly start: () => Worker) {}

  private send(message: ToWorker, transfer: Transferable[] = []): void {
    if (!this.worker) {
      this.worker = this.start();
      this.worker.onmessage = ({ data }: MessageEvent<FromWorker>) => this.receive(data);
      // a worker that failed to load or died fails everything it held
      this.worker.onerror = (event) => {
        event.preventDefault();
        this.worker?.terminate();
        this.worker = null;
        this.rejectAll(new Error(event.message || "The file worker stopped"));
      };
    }
    this.worker.postMessage(message, transfer);
  }

  private rejectAll(error: Error): void {
    const waiting = [...this.waiting.values()];
    this.waiting.clear();
    for (const entry of waiting) entry.reject(error);
  }

  private receive(message: FromWorker): void {
    const waiting = this.waiting.get(message.id);
    if (!waiting) {
      wipeUnclaimed(message, (job) => this.drop(job));
      return;
    }
    if (message.type === "progress") {
      waiting.progress?.(message.loaded, message.total);
      return;
    }
    this.waiting.delete(message.id);
    if (message.type === "failed") waiting.reject(new Error(message.message));
    else waiting.resolve(answerOf(message) as never);
  }

  private ask<T>(build: (id: number) => ToWorker, progress?: ReadProgress, transfer?: Transferable[]): Promise<T> {
    const id = this.nextId++;
    const answer = new Promise<T>((resolve, reject) => this.waiting.set(id, { resolve, reject, progress }));
    this.send(build(id), transfer);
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

  open(
    job: number,
    kind: FileAnswerKind,
    nodeId: string,
    signers: SignerKeys,
    kemSecretKey: Uint8Array,
  ): Promise<FileOpening> {
    return this.askWithKey(kemSecretKey, (id, key) => ({
      type: "open",
      id,
      job,
      kind,
      nodeId,
      signers,
      kemSecretKey: key,
    }));
  }

  grant(job: number, recipientKey: string, kemSecretKey: Uint8Array): Promise<DocumentKeyGrant> {
    return this.askWithKey(kemSecretKey, (id, key) => ({ type: "grant", id, job, recipientKey, kemSecretKey: key }));
  }

  private askWithKey<T>(kemSecretKey: Uint8Array, build: (id: number, key: Uint8Array) => ToWorker): Promise<T> {
    // the key moves to the worker: the page keeps no copy of it, not even the message's clone
    const key = ownBuffer(kemSecretKey);
    try {
      return this.ask<T>((id) => build(id, key), undefined, [key.buffer]);
    } finally {
      // moved, the page's array is empty; a key that could not be sent is wiped here
      if (key.byteLength > 0) key.fill(0);
    }
  }

  drop(job: number): void {
    this.worker?.postMessage({ type: "drop", job } satisfies ToWorker);
  }

  abortAll(): void {
    this.worker?.postMessage({ type: "abortAll" } satisfies ToWorker);
    this.rejectAll(new Superseded());
  }
}
