import type { PlainRequest } from "../../foundation/http/bodyReader";
import type { DocumentKeyGrant } from "../documentEnvelopes";
import type { SignerKeys } from "../signatureChecks";
import type { FileAnswerKind, FileOpening } from "./fileOpening";
import type { FetchedAnswer } from "./filePort";

// What the page and the file worker say to each other; `id` pairs a request with its answers, and
// a fetch's `id` is also the job its body is held under.

export type ToWorker =
  | { type: "fetch"; id: number; request: PlainRequest }
  | { type: "abort"; id: number }
  | {
      type: "open";
      id: number;
      job: number;
      kind: FileAnswerKind;
      nodeId: string;
      signers: SignerKeys;
      kemSecretKey: Uint8Array;
    }
  | { type: "grant"; id: number; job: number; recipientKey: string; kemSecretKey: Uint8Array }
  | { type: "drop"; job: number }
  | { type: "abortAll" };

export type FromWorker =
  | { type: "progress"; id: number; loaded: number; total: number | undefined }
  | { type: "fetched"; id: number; answer: FetchedAnswer }
  | { type: "opened"; id: number; opening: FileOpening }
  | { type: "granted"; id: number; grant: DocumentKeyGrant }
  | { type: "failed"; id: number; message: string };
