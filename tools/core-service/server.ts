// The stand-in core service: one HTTP server on loopback that dispatches to
// the endpoint families, answers CORS for the app's origins, and turns every
// fault into a JSON answer with a `detail` instead of a crash.
import { SqliteError } from "better-sqlite3";
import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { authRoutes } from "./families/auth";
import { illFormedText } from "./fields";
import { checkAnswerSize } from "./listAnswers";
import { testControlRoutes } from "./families/testControls";
import { callRoutes } from "./families/calls";
import { contactRoutes } from "./families/contacts";
import { documentRoutes } from "./families/documents";
import { folderRoutes } from "./families/folders";
import { groupRoutes } from "./families/groups";
import { meshRoutes } from "./families/mesh";
import { nodeRoutes } from "./families/nodes";
import { quorumControlRoutes, quorumRoutes } from "./families/quorum";
import { type BodyKind, HttpError, JsonPieces, matchPath, type Route } from "./http";
import { maxUploadBodyBytes, MultipartBody, readMultipart } from "./multipart";
import type { RequestLogOptions } from "./requestLog";
import { recordsOf } from "./records";
import { ServiceState, type Injection } from "./state";
import { checkContentFolder, ContentFiles, ContentNotSaved } from "./storage/contentFiles";
import { type Db, openDatabase } from "./storage/database";
import { importLegacyState } from "./storage/legacyImport";
import { DamagedContent, reportDamage } from "./storage/table";

export const allowedOrigins = new Set(["kestravale://app", "http://localhost:1420"]);
const loopbackHost = "127.0.0.1";
const maxJsonBodyBytes = 1024 * 1024;
// A dictation carries up to 60 s of 16-bit WAV at 12000 Hz (1.44 MB) as base64, with room for a late stop.
const maxAudioJsonBodyBytes = 4 * 1024 * 1024;
// A KestraSend body carries a 200 MiB file as base64 inside an encrypted base64 text.
const maxLargeJsonBodyBytes = 512 * 1024 * 1024;
// Far more than any request of the client nests; deeper bodies are refused before they are parsed.
const maxJsonDepth = 64;
// How often content files that no record names any more are removed.
const contentSweepMs = 60_000;
const secretFields = new Set(["password", "current_password", "new_password"]);

export const apiRoutes: Route[] = [
  ...authRoutes,
  ...contactRoutes,
  ...nodeRoutes,
  ...meshRoutes,
  ...groupRoutes,
  ...callRoutes,
  ...documentRoutes,
  ...folderRoutes,
  ...quorumRoutes,
];
const controlRoutes: Route[] = [...testControlRoutes, ...quorumControlRoutes];

export interface CoreServiceOptions {
  port?: number;
  announce?: (text: string) => void;
  // The `/__test/` controls: only the tests turn them on.
  testControls?: boolean;
  requestLog?: RequestLogOptions;
  // The database that keeps the state over a restart; without it the service lives in memory.
  stateFile?: string;
  // A state file of an earlier version, imported once and then renamed aside.
  legacyStateFile?: string;
}

export interface RunningCoreService {
  url: string;
  port: number;
  state: ServiceState;
  close(): Promise<void>;
}

interface Service {
  state: ServiceState;
  db: Db;
  testControls: boolean;
}

function isLoopback(address: string | undefined): boolean {
  return address === "127.0.0.1" || address === "::1" || address === "::ffff:127.0.0.1";
}

/**
 * Only this service's own addresses may be named as the host: a web page that rebinds its own name to the loopback
 * address reaches the port, but its requests still carry its name and are refused.
 */
function isOwnHost(req: IncomingMessage): boolean {
  const name = (req.headers.host ?? "").toLowerCase();
  const port = req.socket.localPort;
  return name === `${loopbackHost}:${port}` || name === `localhost:${port}`;
}

/** What the request's origin may do with the answer; nothing for a request not addressed to this service. */
function corsHeaders(req: IncomingMessage): Record<string, string> {
  const origin = req.headers.origin;
  if (!origin || !allowedOrigins.has(origin) || !isOwnHost(req)) return {};
  return {
    "Access-Control-Allow-Origin": origin,
    "Access-Control-Allow-Methods": "GET, POST, PUT, PATCH, DELETE, OPTIONS",
    "Access-Control-Allow-Headers": "Authorization, Content-Type, Accept",
    "Access-Control-Max-Age": "600",
    Vary: "Origin",
  };
}

/** The answer's bytes, made before its change commits: a change is never kept without its answer. */
function serialised(body: unknown): (string | Buffer)[] {
  return body instanceof JsonPieces ? body.pieces : [JSON.stringify(body ?? null)];
}

function send(res: ServerResponse, req: IncomingMessage, status: number, body: unknown): void {
  sendPieces(res, req, status, serialised(body));
}

function sendPieces(res: ServerResponse, req: IncomingMessage, status: number, pieces: (string | Buffer)[]): void {
  res.writeHead(status, {
    "Content-Type": "application/json",
    "Content-Length": pieces.reduce((total, piece) => total + Buffer.byteLength(piece), 0),
    "Cache-Control": "no-store",
    ...corsHeaders(req),
  });
  for (const piece of pieces) res.write(piece);
  res.end();
}

const bodyLimits: Record<BodyKind, number> = {
  json: maxJsonBodyBytes,
  "audio-json": maxAudioJsonBodyBytes,
  "large-json": maxLargeJsonBodyBytes,
  multipart: maxUploadBodyBytes,
};

/** False when arrays and objects nest deeper than `max`; strings are skipped whole, so a large one costs little. */
export function nestsWithin(text: Buffer, max: number): boolean {
  let depth = 0;
  for (let at = 0; at < text.length; at += 1) {
    const byte = text[at];
    if (byte === 0x22) {
      let end = at;
      for (;;) {
        end = text.indexOf(0x22, end + 1);
        if (end < 0) return true;
        let backslashes = 0;
        while (text[end - 1 - backslashes] === 0x5c) backslashes += 1;
        if (backslashes % 2 === 0) break;
      }
      at = end;
    } else if (byte === 0x5b || byte === 0x7b) {
      depth += 1;
      if (depth > max) return false;
    } else if (byte === 0x5d || byte === 0x7d) {
      depth -= 1;
    }
  }
  return true;
}

/** The body's chunks, up to `limit` bytes; past it reading stops and the promise fails. */
function collect(req: IncomingMessage, limit: number): Promise<Buffer[]> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    const finish = (error?: Error) => {
      req.off("data", onData).off("end", onEnd).off("error", finish).off("close", onClose);
      if (error) {
        req.pause();
        reject(error);
      } else {
        resolve(chunks);
      }
    };
    const onData = (chunk: Buffer) => {
      size += chunk.length;
      if (size > limit) finish(new HttpError(413, "Corpo della richiesta troppo grande."));
      else chunks.push(chunk);
    };
    const onEnd = () => finish();
    const onClose = () => finish(new HttpError(400, "Corpo della richiesta interrotto."));
    req.on("data", onData).on("end", onEnd).on("error", finish).on("close", onClose);
  });
}

/** The body, read up to the route's limit and no further. */
async function readBody(req: IncomingMessage, kind: BodyKind): Promise<unknown> {
  const limit = bodyLimits[kind];
  if (Number(req.headers["content-length"] ?? 0) > limit) {
    throw new HttpError(413, "Corpo della richiesta troppo grande.");
  }
  const chunks = await collect(req, limit);
  if (chunks.length === 0) return undefined;
  const type = (req.headers["content-type"] ?? "").split(";")[0].trim().toLowerCase();
  const bytes = Buffer.concat(chunks);
  chunks.length = 0;
  if (kind === "multipart") return readMultipart(bytes, req.headers["content-type"] ?? "");
  if (type !== "application/json") throw new HttpError(415, "Il corpo della richiesta deve essere JSON.");
  if (!nestsWithin(bytes, maxJsonDepth)) {
    throw new HttpError(400, `Corpo della richiesta non valido: JSON annidato oltre ${maxJsonDepth} livelli.`);
  }
  let parsed: unknown;
  try {
    parsed = JSON.parse(bytes.toString("utf8"));
  } catch {
    throw new HttpError(400, "Corpo della richiesta non valido: JSON malformato.");
  }
  const illFormed = illFormedText(parsed);
  if (illFormed !== undefined) {
    throw new HttpError(
      400,
      `Testo non valido: ${illFormed} contiene caratteri Unicode malformati (surrogati isolati).`,
    );
  }
  return parsed;
}

/**
 * After an answer given before the whole body was read: what is left is
 * discarded (never kept) up to the route's limit, so the client can read the
 * answer, and the connection is closed past it.
 */
function discardRest(req: IncomingMessage, limit: number): void {
  if (req.complete) return;
  let discarded = 0;
  req.on("data", (chunk: Buffer) => {
    discarded += chunk.length;
    if (discarded > limit) req.socket.destroy();
  });
  req.resume();
}

function redacted(body: unknown): unknown {
  if (typeof body !== "object" || body === null || Array.isArray(body)) return body;
  // A parsed form keeps its own summary for the log.
  if (body instanceof MultipartBody) return body;
  return Object.fromEntries(Object.entries(body).map(([k, v]) => [k, secretFields.has(k) ? "***" : v]));
}

function bearerToken(req: IncomingMessage): string | null {
  const header = req.headers.authorization ?? "";
  const match = /^Bearer (\S+)$/.exec(header);
  return match ? match[1] : null;
}

function takeInjection(injections: Injection[], method: string, path: string): Injection | undefined {
  // A path ending in "*" names every path that begins with the rest (a request whose id the test cannot know).
  const matches = (pattern: string) =>
    pattern === path || (pattern.endsWith("*") && path.startsWith(pattern.slice(0, -1)));
  const index = injections.findIndex((i) => matches(i.path) && (!i.method || i.method === method));
  if (index < 0) return undefined;
  const injection = injections[index];
  if (injection.remaining !== null) {
    injection.remaining -= 1;
    if (injection.remaining <= 0) injections.splice(index, 1);
  }
  return injection;
}

function findRoute(routes: Route[], method: string, path: string) {
  let pathKnown = false;
  for (const route of routes) {
    const params = matchPath(route.path, path);
    if (!params) continue;
    pathKnown = true;
    if (route.method === method) return { route, params };
  }
  throw pathKnown ? new HttpError(405, "Metodo non consentito.") : new HttpError(404, "Risorsa non trovata.");
}

function requestUrl(req: IncomingMessage): URL | undefined {
  try {
    return new URL(req.url ?? "/", "http://stand-in");
  } catch {
    return undefined;
  }
}

async function handle(service: Service, req: IncomingMessage, res: ServerResponse): Promise<void> {
  const { state, db } = service;
  const method = (req.method ?? "GET").toUpperCase();
  const url = requestUrl(req);
  if (!url) {
    send(res, req, 400, { detail: "Richiesta malformata: indirizzo non valido." });
    discardRest(req, maxJsonBodyBytes);
    return;
  }
  const path = url.pathname;
  if (!isOwnHost(req)) {
    send(res, req, 403, { detail: "Host non consentito: usare l'indirizzo di loopback del servizio." });
    discardRest(req, maxJsonBodyBytes);
    return;
  }
  if (method === "OPTIONS") {
    if (allowedOrigins.has(req.headers.origin ?? "")) {
      res.writeHead(204, corsHeaders(req));
      res.end();
    } else {
      send(res, req, 403, { detail: "Origine non consentita." });
    }
    return;
  }
  const isControl = service.testControls && path.startsWith("/__test/");
  const bearer = bearerToken(req);
  let body: unknown;
  let bodyRead = false;
  let kind: BodyKind = "json";
  let status = 500;
  try {
    if (isControl && !isLoopback(req.socket.remoteAddress)) throw new HttpError(403, "Solo da loopback.");
    const routes = isControl ? controlRoutes : apiRoutes;
    // Injections exist only while tests ask for them; those tests read the body they answer from the log.
    const injection = isControl ? undefined : takeInjection(state.injections, method, path);
    if (injection) {
      kind = routes.find((route) => route.method === method && matchPath(route.path, path))?.body ?? "json";
      bodyRead = true;
      body = await readBody(req, kind);
      if (injection.delayMs) await new Promise((resolve) => setTimeout(resolve, injection.delayMs));
      if (injection.hold) await new Promise<void>((release) => state.held.push({ method, path, release }));
      if (injection.status !== undefined) {
        status = injection.status;
        send(res, req, status, injection.body ?? { detail: `Errore simulato (${status}).` });
        return;
      }
    }
    // The route and its token are settled before a byte of the body is read.
    const { route, params } = findRoute(routes, method, path);
    kind = route.body ?? "json";
    if (route.auth && !(bearer && state.userForToken(bearer))) throw new HttpError(401, "Token non valido o scaduto.");
    if (!bodyRead) {
      bodyRead = true;
      body = await readBody(req, kind);
    }
    const answer = db.transaction(() => {
      recordsOf(state).dropStale();
      // The account may have gone while the body arrived.
      const user = route.auth && bearer ? state.userForToken(bearer) : undefined;
      if (route.auth && !user) throw new HttpError(401, "Token non valido o scaduto.");
      const reply = route.handle({
        state,
        req,
        params,
        query: url.searchParams,
        body,
        user: user as NonNullable<typeof user>,
        token: bearer ?? "",
      });
      const pieces = serialised(reply.body);
      // The tests' controls answer only tests, which read the log whole.
      if (!isControl) checkAnswerSize(pieces, route.answer);
      return { ...reply, pieces };
    })();
    try {
      answer.afterCommit?.();
    } catch (cleanup) {
      // The change is committed but not complete: it is not acknowledged, and is finished later.
      console.error(`core-service: after the change: ${(cleanup as Error).message}`);
      status = 503;
      send(res, req, status, { detail: answer.unfinished ?? "Modifica salvata ma non ancora completata." });
      return;
    }
    status = answer.status ?? 200;
    sendPieces(res, req, status, answer.pieces);
  } catch (error) {
    // The tests' detailed log shows what a refused request carried: only then is its body read, for the log.
    if (!bodyRead && state.requestLog.detail && !isControl) body = await readBody(req, kind).catch(() => undefined);
    if (error instanceof HttpError) {
      status = error.status;
      send(res, req, status, { detail: error.detail });
    } else if (error instanceof DamagedContent) {
      status = 500;
      reportDamage(error);
      send(res, req, status, { detail: "Contenuto danneggiato nell'archivio del servizio." });
    } else if (error instanceof SqliteError || error instanceof ContentNotSaved) {
      status = 500;
      console.error(`core-service: the change could not be saved: ${error.message}`);
      send(res, req, status, { detail: "Archivio del servizio non disponibile: la modifica non è stata salvata." });
    } else {
      status = 500;
      console.error("core-service: request failed", error);
      if (!res.headersSent) send(res, req, status, { detail: "Errore interno del servizio." });
    }
  } finally {
    discardRest(req, bodyLimits[kind]);
    if (!isControl) {
      state.requestLog.add({
        method,
        path,
        query: Object.fromEntries(url.searchParams),
        bearer,
        body: redacted(body),
        status,
        at: new Date().toISOString(),
      });
    }
  }
}

/** The state in its database; one that cannot be used is closed, named in the error, and left as it is. */
function openState(options: CoreServiceOptions, announce: (text: string) => void): { db: Db; state: ServiceState } {
  let db: Db | undefined;
  const contents = options.stateFile && `${options.stateFile}.contents`;
  try {
    const opened = openDatabase(options.stateFile, () => contents && checkContentFolder(contents));
    db = opened.db;
    const files = new ContentFiles(contents);
    const state = new ServiceState(db, files, announce, options.requestLog);
    db.transaction(() => recordsOf(state).upgrade(opened.version))();
    if (options.legacyStateFile) importLegacyState(state, options.legacyStateFile, announce);
    // Made before any request, so no request's rollback can lose it.
    db.transaction(() => recordsOf(state).serviceKem())();
    return { db, state };
  } catch (error) {
    db?.close();
    if (options.stateFile === undefined) throw error;
    const reason = (error as Error).message;
    throw new Error(`the database ${options.stateFile} cannot be used (${reason}); the file was left as it is`, {
      cause: error,
    });
  }
}

export async function startCoreService(options: CoreServiceOptions = {}): Promise<RunningCoreService> {
  const announce = options.announce ?? console.log;
  const { db, state } = openState(options, announce);
  const records = recordsOf(state);
  const sweep = () => {
    try {
      records.sweepContents();
      records.erasePending();
    } catch (error) {
      console.error(`core-service: cannot remove unused or deleted data from the files: ${(error as Error).message}`);
    }
  };
  sweep();
  // Requests run whole between two timer callbacks, so a sweep never meets a write in progress.
  const sweeper = setInterval(sweep, contentSweepMs).unref();
  const service: Service = { state, db, testControls: options.testControls ?? false };
  const server = createServer((req, res) => {
    handle(service, req, res).catch((error) => {
      console.error("core-service: unexpected failure", error);
      res.destroy();
    });
  });
  server.on("clientError", (_error, socket) => {
    socket.end('HTTP/1.1 400 Bad Request\r\nContent-Type: application/json\r\n\r\n{"detail":"Richiesta malformata."}');
  });
  return new Promise((resolve, reject) => {
    server.once("error", (error) => {
      clearInterval(sweeper);
      db.close();
      reject(error);
    });
    server.listen(options.port ?? 8787, loopbackHost, () => {
      const { port } = server.address() as AddressInfo;
      resolve({
        url: `http://${loopbackHost}:${port}`,
        port,
        state,
        close: async () => {
          await new Promise<void>((done) => {
            server.closeAllConnections();
            server.close(() => done());
          });
          clearInterval(sweeper);
          sweep();
          db.close();
        },
      });
    });
  });
}
