import { fetchInSlices, type PlainRequest, type ReadProgress } from "../../foundation/http/bodyReader";
import { Superseded } from "../../foundation/generations";
import type { DocumentKeyGrant } from "../documentEnvelopes";
import type { SignerKeys } from "../signatureChecks";
import { type FileAnswerKind, type FileOpening, grantFromAnswer, openFileAnswer } from "./fileOpening";

// Large file answers are fetched and opened by a port: the file worker, or, where the platform
// has no workers, the same steps on the calling thread. A successful answer's body stays with
// the port, under a job number, until it is opened or dropped: it never passes through the page.

/** An answer as fetched: a successful one leaves its body with the port as `job`; any other brings it along. */
export interface FetchedAnswer {
  status: number;
  statusText: string;
  headers: Record<string, string>;
  job: number | null;
  body: Uint8Array | null;
}

export interface FilePort {
  fetch(request: PlainRequest, signal: AbortSignal | undefined, progress: ReadProgress): Promise<FetchedAnswer>;
  /**
   * Opens a fetched body with this node's ML-KEM secret key, which the port wipes; a message's
   * sender is checked against `signers`.
   */
  open(
    job: number,
    kind: FileAnswerKind,
    nodeId: string,
    signers: SignerKeys,
    kemSecretKey: Uint8Array,
  ): Promise<FileOpening>;
  /** A copy of a fetched envelope's data key for the recipient, with this node's ML-KEM secret key, which the port wipes. */
  grant(job: number, recipientKey: string, kemSecretKey: Uint8Array): Promise<DocumentKeyGrant>;
  drop(job: number): void;
  /**
   * Ends every job (a lock, the end of a session): fetches stop, held bodies are wiped, and an
   * opening in progress has its key and buffer zero-filled. What they would have answered is refused.
   */
  abortAll(): void;
}

const successful = (status: number) => status >= 200 && status < 300;

/** An opening in progress: the key copy and the answer it is decrypted in, wiped by `abortAll`. */
interface Opening {
  key: Uint8Array;
  body: Uint8Array;
}

/** The steps on the calling thread; the file worker runs one of these itself. */
export class LocalFilePort implements FilePort {
  private readonly bodies = new Map<number, Uint8Array>();
  private readonly fetching = new Set<AbortController>();
  private readonly openings = new Set<Opening>();
  private nextJob = 1;
  // counts `abortAll` calls: work that sees another count when it ends was aborted meanwhile
  private epoch = 0;

  /** `job` is the number to hold the body under; the file worker passes the page's own, never reused. */
  async fetch(
    request: PlainRequest,
    signal: AbortSignal | undefined,
    progress: ReadProgress,
    job = this.nextJob++,
  ): Promise<FetchedAnswer> {
    const started = this.epoch;
    const controller = new AbortController();
    const forward = () => controller.abort(signal?.reason);
    if (signal?.aborted) forward();
    signal?.addEventListener("abort", forward, { once: true });
    this.fetching.add(controller);
    try {
      const { bytes, ...answer } = await fetchInSlices(request, controller.signal, progress);
      if (this.epoch !== started) {
        bytes.fill(0);
        throw new Superseded();
      }
      if (!successful(answer.status)) return { ...answer, job: null, body: bytes };
      this.bodies.set(job, bytes);
      return { ...answer, job, body: null };
    } catch (error) {
      throw this.epoch !== started ? new Superseded() : error;
    } finally {
      this.fetching.delete(controller);
      signal?.removeEventListener("abort", forward);
    }
  }

  open(
    job: number,
    kind: FileAnswerKind,
    nodeId: string,
    signers: SignerKeys,
    kemSecretKey: Uint8Array,
  ): Promise<FileOpening> {
    return this.withHeldBody(
      job,
      kemSecretKey,
      (body) => openFileAnswer(body, kind, nodeId, signers, kemSecretKey),
      (result, body) => {
        if ("opened" in result) result.opened.bytes.fill(0);
        body.fill(0);
      },
    );
  }

  grant(job: number, recipientKey: string, kemSecretKey: Uint8Array): Promise<DocumentKeyGrant> {
    return this.withHeldBody(
      job,
      kemSecretKey,
      (body) => grantFromAnswer(body, recipientKey, kemSecretKey),
      () => undefined,
    );
  }

  /** Runs `work` on a held body with the key; what it yields after an `abortAll` is wiped and refused. */
  private async withHeldBody<T>(
    job: number,
    kemSecretKey: Uint8Array,
    work: (body: Uint8Array) => Promise<T>,
    wipe: (result: T, body: Uint8Array) => void,
  ): Promise<T> {
    const body = this.bodies.get(job);
    this.bodies.delete(job);
    if (!body) {
      kemSecretKey.fill(0);
      throw new Error("The answer is no longer held");
    }
    const started = this.epoch;
    const opening = { key: kemSecretKey, body };
    this.openings.add(opening);
    let result: T;
    try {
      result = await work(body);
    } catch (error) {
      throw this.epoch !== started ? new Superseded() : error;
    } finally {
      this.openings.delete(opening);
    }
    if (this.epoch !== started) {
      wipe(result, body);
      throw new Superseded();
    }
    return result;
  }

  drop(job: number): void {
    this.bodies.get(job)?.fill(0);
    this.bodies.delete(job);
  }

  abortAll(): void {
    this.epoch += 1;
    for (const controller of this.fetching) controller.abort(new Superseded());
    this.fetching.clear();
    for (const body of this.bodies.values()) body.fill(0);
    this.bodies.clear();
    // the opening still runs to its end, on zeros: its decryption fails or yields nothing readable
    for (const { key, body } of this.openings) {
      key.fill(0);
      body.fill(0);
    }
  }
}
