import FileWorker from "./fileWorkerEntry?worker&inline";
import { generations } from "../../foundation/generations";
import { type FilePort, LocalFilePort } from "./filePort";
import { WorkerFilePort } from "./workerFilePort";

export type { FileAnswerKind, FileOpening, OpenedFile } from "./fileOpening";
export type { FetchedAnswer, FilePort } from "./filePort";

/** The file worker where the platform runs workers (the window, a browser), else the calling thread. */
export function createFilePort(): FilePort {
  return typeof Worker === "undefined" ? new LocalFilePort() : new WorkerFilePort(() => new FileWorker());
}

/** The script's one file port; a lock or the end of a session aborts its jobs. */
export const filePort = createFilePort();
generations.onAdvance(() => filePort.abortAll());
