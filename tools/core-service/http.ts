// The small HTTP vocabulary the endpoint families share: routes, errors as
// values with a `detail`, and body field checks.
import type { IncomingMessage } from "node:http";
import type { ServiceState, UserAccount } from "./state";
import { DamagedContent } from "./storage/table";

export class HttpError extends Error {
  constructor(
    readonly status: number,
    readonly detail: unknown,
  ) {
    super(typeof detail === "string" ? detail : JSON.stringify(detail));
  }
}

export interface RequestContext {
  state: ServiceState;
  req: IncomingMessage;
  params: Record<string, string>;
  query: URLSearchParams;
  body: unknown;
  // The signed-in account, on routes that require one.
  user: UserAccount;
  token: string;
}

export interface Reply {
  status?: number;
  body: unknown;
  // Work on the files once the change is committed (it cannot run inside the transaction); the answer waits for
  // it, and when it fails the change is not acknowledged: `unfinished` says so instead.
  afterCommit?: () => void;
  unfinished?: string;
}

// How a route's request body is read: JSON up to 1 MiB (the default), JSON
// carrying a recording of up to a minute, JSON carrying a whole file, or a
// multipart form kept as bytes.
export type BodyKind = "json" | "audio-json" | "large-json" | "multipart";

/** True when the text stands between a JSON string's quotes as it is: printable ASCII but quote and backslash. */
export function needsNoEscaping(piece: string | Buffer): boolean {
  if (typeof piece === "string") return !/[^\x20\x21\x23-\x5b\x5d-\x7e]/.test(piece);
  for (let at = 0; at < piece.length; at += 1) {
    const byte = piece[at];
    if (byte < 0x20 || byte > 0x7e || byte === 0x22 || byte === 0x5c) return false;
  }
  return true;
}

/** An answer already serialised, in pieces written out one after the other. */
export class JsonPieces {
  constructor(readonly pieces: (string | Buffer)[]) {}
}

// An answer serialised around one large string (a ciphertext kept as bytes),
// written out without building one huge text: `head` ends inside the opening
// quote and `tail` begins with the closing one. The string must need no
// escaping; one that would is damage, and no answer is made of it.
export class RawJson extends JsonPieces {
  constructor(head: string, inside: string | Buffer, tail: string, what: string) {
    if (!needsNoEscaping(inside)) throw new DamagedContent(`${what} holds characters a JSON answer would escape`);
    super([head, inside, tail]);
  }
}

// How large a route's answer may be, as the client's caps say: ordinary (the default), a page of messages, or one
// carrying a whole file or text.
export type AnswerKind = "ordinary" | "page" | "large";

export interface Route {
  method: "GET" | "POST" | "PUT" | "PATCH" | "DELETE";
  // Path with ":name" pieces for parameters, e.g. "/api/friends/:id/accept".
  path: string;
  auth: boolean;
  body?: BodyKind;
  answer?: AnswerKind;
  // Synchronous: it runs inside the request's database transaction.
  handle(ctx: RequestContext): Reply;
}

export function matchPath(pattern: string, path: string): Record<string, string> | null {
  const want = pattern.split("/");
  const have = path.split("/");
  if (want.length !== have.length) return null;
  const params: Record<string, string> = {};
  for (let i = 0; i < want.length; i += 1) {
    if (want[i].startsWith(":")) {
      if (have[i] === "") return null;
      try {
        params[want[i].slice(1)] = decodeURIComponent(have[i]);
      } catch {
        return null;
      }
    } else if (want[i] !== have[i]) {
      return null;
    }
  }
  return params;
}

export function objectBody(body: unknown): Record<string, unknown> {
  if (typeof body !== "object" || body === null || Array.isArray(body)) {
    throw new HttpError(400, "Il corpo della richiesta deve essere un oggetto JSON.");
  }
  return body as Record<string, unknown>;
}

export function requiredText(body: Record<string, unknown>, field: string): string {
  const value = body[field];
  if (typeof value !== "string" || value.trim() === "") {
    throw new HttpError(400, `Campo obbligatorio mancante o non valido: ${field}.`);
  }
  return value;
}

export function requiredInteger(body: Record<string, unknown>, field: string): number {
  const value = body[field];
  if (typeof value !== "number" || !Number.isSafeInteger(value)) {
    throw new HttpError(400, `Campo obbligatorio mancante o non valido: ${field}.`);
  }
  return value;
}
