// Controls for tests, served only when the tests start the service with them
// and only to loopback callers: expire tokens, inject
// a status, a delay or a hold on a route (and release what is held), read the
// request log, read an enrolment token, choose the login answer's token member,
// spoil a document's digest.
import { HttpError, objectBody, requiredText, type Route } from "../http";
import { recordsOf } from "../records";
import type { LoginTokenField } from "../state";

function optionalNumber(fields: Record<string, unknown>, field: string): number | undefined {
  const value = fields[field];
  if (value === undefined || value === null) return undefined;
  if (typeof value !== "number" || !Number.isFinite(value) || value < 0) {
    throw new HttpError(400, `Campo non valido: ${field}.`);
  }
  return value;
}

export const testControlRoutes: Route[] = [
  {
    method: "POST",
    path: "/__test/expire-token",
    auth: false,
    handle: ({ state, body }) => {
      const fields = objectBody(body);
      let expired = 0;
      if (typeof fields.token === "string") {
        expired = state.tokens.delete(fields.token) ? 1 : 0;
      } else {
        const user = state.findUser(requiredText(fields, "email"));
        if (!user) throw new HttpError(404, "Utente non trovato.");
        for (const [token, entry] of state.tokens) {
          if (entry.userId === user.id) {
            state.tokens.delete(token);
            expired += 1;
          }
        }
      }
      return { body: { expired } };
    },
  },
  {
    method: "POST",
    path: "/__test/inject",
    auth: false,
    handle: ({ state, body }) => {
      const fields = objectBody(body);
      const path = requiredText(fields, "path");
      const status = optionalNumber(fields, "status");
      const delayMs = optionalNumber(fields, "delay_ms");
      const times = fields.times === null ? null : (optionalNumber(fields, "times") ?? 1);
      const hold = fields.hold === true;
      if (status !== undefined && (!Number.isInteger(status) || status < 100 || status > 599)) {
        throw new HttpError(400, "Campo non valido: status.");
      }
      if (status === undefined && delayMs === undefined && !hold) {
        throw new HttpError(400, "Indicare status, delay_ms o hold.");
      }
      const method = typeof fields.method === "string" ? fields.method.toUpperCase() : undefined;
      state.injections.push({ method, path, status, delayMs, hold, body: fields.body, remaining: times });
      return { status: 201, body: { injected: state.injections.length } };
    },
  },
  {
    method: "GET",
    path: "/__test/requests",
    auth: false,
    handle: ({ state }) => ({ body: { requests: state.requestLog.list() } }),
  },
  {
    method: "DELETE",
    path: "/__test/requests",
    auth: false,
    handle: ({ state }) => {
      state.requestLog.clear();
      return { body: { cleared: true } };
    },
  },
  {
    method: "DELETE",
    path: "/__test/injections",
    auth: false,
    handle: ({ state }) => {
      state.injections.length = 0;
      for (const held of state.held.splice(0)) held.release();
      return { body: { cleared: true } };
    },
  },
  {
    method: "GET",
    path: "/__test/held",
    auth: false,
    handle: ({ state }) => ({ body: { held: state.held.map(({ method, path }) => ({ method, path })) } }),
  },
  {
    method: "POST",
    path: "/__test/release",
    auth: false,
    handle: ({ state }) => {
      const released = state.held.splice(0);
      for (const held of released) held.release();
      return { body: { released: released.length } };
    },
  },
  {
    method: "GET",
    path: "/__test/enroll-token",
    auth: false,
    handle: ({ state, query }) => {
      const user = state.findUser(query.get("email") ?? "");
      const entries = [...state.enrollTokens.values()].filter((entry) => user && entry.userId === user.id);
      const latest = entries.at(-1);
      if (!latest) throw new HttpError(404, "Nessun token di attivazione.");
      return { body: { token: latest.token, expires_at: new Date(latest.expiresAt).toISOString() } };
    },
  },
  {
    method: "POST",
    path: "/__test/login-token-field",
    auth: false,
    handle: ({ state, body }) => {
      const field = objectBody(body).field;
      if (field !== "access_token" && field !== "token" && field !== "none") {
        throw new HttpError(400, "Campo non valido: field.");
      }
      state.loginTokenField = field as LoginTokenField;
      return { body: { field } };
    },
  },
  {
    method: "POST",
    path: "/__test/spoil-digest",
    auth: false,
    handle: ({ state, body }) => {
      // The envelope then announces a digest its content does not have.
      const document = recordsOf(state).documents.get(requiredText(objectBody(body), "document_id"));
      if (!document) throw new HttpError(404, "Documento non trovato.");
      document.sha256 = "0".repeat(64);
      recordsOf(state).documents.set(document.id, document);
      return { body: { spoiled: document.id } };
    },
  },
];
