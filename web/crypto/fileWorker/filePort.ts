import { fetchInSlices, type PlainRequest, type ReadProgress } from "../../foundation/requests/bodyReader";
import { type FileAnswerKind, type FileOpening, openFileAnswer } from "./fileOpening";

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
  /** Opens a fetched body with this node's ML-KEM secret key, which the port wipes. */
  open(job: number, kind: FileAnswerKind, nodeId: string, kemSecretKey: Uint8Array): Promise<FileOpening>;
  drop(job: number): void;
}

const successful = (status: number) => status >= 200 && status < 300;

/** The steps on the calling thread; the file worker runs one of these itself. */
export class LocalFilePort implements FilePort {
  private readonly bodies = new Map<number, Uint8Array>();
  private nextJob = 1;

  async fetch(request: PlainRequest, signal: AbortSignal | undefined, progress: ReadProgress): Promise<FetchedAnswer> {
    const { bytes, ...answer } = await fetchInSlices(request, signal, progress);
    if (!successful(answer.status)) return { ...answer, job: null, body: bytes };
    const job = this.nextJob++;
    this.bodies.set(job, bytes);
    return { ...answer, job, body: null };
  }

  async open(job: number, kind: FileAnswerKind, nodeId: string, kemSecretKey: Uint8Array): Promise<FileOpening> {
    const body = this.bodies.get(job);
    this.bodies.delete(job);
    if (!body) {
      kemSecretKey.fill(0);
      throw new Error("The answer is no longer held");
    }
    return openFileAnswer(body, kind, nodeId, kemSecretKey);
  }

  drop(job: number): void {
    this.bodies.get(job)?.fill(0);
    this.bodies.delete(job);
  }
}
