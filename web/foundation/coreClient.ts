// The one HTTP client for the core service: base address, bearer token, and
// recovery from 401 through one silent re-login from the stored credentials.
import axios, {
  type AxiosAdapter,
  type AxiosError,
  type AxiosHeaderValue,
  type AxiosInstance,
  type InternalAxiosRequestConfig,
} from "axios";
import { clearSession, loadCredentials, saveSession } from "./desktopBridge";
import { Superseded, type Ticket } from "./generations";
import type { SessionRecord, StoredCredentials } from "./records";
import { recordOf } from "./http/shapes";
import { serverUserShape } from "./http/serverUser";
import { cappedAnswerAdapter } from "./http/streamedAnswer";

export const coreBaseUrl: string = __CORE_BASE_URL__;
export const requestTimeoutMs = 25_000;
export const reloginTimeoutMs = 15_000;
export const devServerOrigin = "http://localhost:1420";

export interface ApiErrorBody {
  detail?: unknown;
  message?: string;
  error?: string;
}

export type CoreError = AxiosError<ApiErrorBody>;

// The development server serves the page and proxies the API on its own
// origin; only that exact origin counts.
export function isDevServerOriginOf(origin: string | undefined): boolean {
  return origin === devServerOrigin;
}

export const isDevServerOrigin: boolean = typeof window !== "undefined" && isDevServerOriginOf(window.location?.origin);

export const apiBaseUrl: string = isDevServerOrigin ? "" : coreBaseUrl;

export interface ServerUser {
  id?: string;
  email?: string;
  first_name?: string;
  last_name?: string;
  full_name?: string;
  nickname?: string;
  role?: string;
}

export interface LoginResponse {
  access_token?: string;
  token?: string;
  user?: ServerUser;
}

// Where the re-login finds the credentials and keeps the renewed session.
export interface SessionStore {
  loadCredentials(): Promise<StoredCredentials | null>;
  saveSession(record: SessionRecord): Promise<void>;
  clearSession(): Promise<void>;
}

// A large transfer's no-progress clock, held still while a re-login runs.
export interface StallClock {
  pause(): void;
  restart(): void;
}

export interface CoreClientOptions {
  baseUrl: string;
  timeoutMs?: number;
  reloginTimeoutMs?: number;
  store: SessionStore;
}

declare module "axios" {
  interface AxiosRequestConfig {
    /**
     * The work this request belongs to: refused before it is sent, and before any retry, once the ticket's
     * generation has ended; sent with the token of the session the ticket belongs to.
     */
    kvTicket?: Ticket;
    /**
     * Not aborted by a lock or a session end: a request whose late answer is needed to undo what it did (a call
     * offer, and the hang-up of the call it placed). Sent with its ticket's session's token even after that
     * session ended, and a 401 then stays the caller's.
     */
    kvOutlivesGeneration?: boolean;
  }
}

interface RetriableConfig extends InternalAxiosRequestConfig {
  kvRetried?: boolean;
  kvSession?: number;
  kvStallClock?: StallClock;
  kvGuarded?: boolean;
}

/** The request was made without the ticket of the work it belongs to: a fault of the caller, never sent. */
export class MissingTicket extends Error {
  constructor(url: string | undefined) {
    super(`Request without a ticket: ${url ?? ""}`);
    this.name = "MissingTicket";
  }
}

function text(value: unknown): string | undefined {
  return typeof value === "string" && value !== "" ? value : undefined;
}

export function tokenOf(answer: LoginResponse | undefined): string | undefined {
  return text(answer?.access_token) ?? text(answer?.token);
}

function isSignInCall(config: InternalAxiosRequestConfig): boolean {
  return (config.url ?? "").includes("/api/auth/login");
}

export function createCoreClient(options: CoreClientOptions) {
  const client: AxiosInstance = axios.create({
    baseURL: options.baseUrl,
    timeout: options.timeoutMs ?? requestTimeoutMs,
    adapter: cappedAnswerAdapter,
  });
  let unauthorizedHandler: (() => Promise<void>) | null = null;
  // One re-login at a time per session; one of an ended session is no answer for the next.
  let reloginInFlight: { session: number; token: Promise<string | null> } | null = null;
  // Each token set from outside opens a session and each clearing ends it; a
  // re-login or a request keeps the number of the session it belongs to, so
  // nothing from an ended session signs the user back in.
  let session = 0;
  let sessionOpen = false;
  const isCurrent = (number: number) => sessionOpen && number === session;

  function applyToken(token?: string | null): void {
    if (token) client.defaults.headers.common.Authorization = `Bearer ${token}`;
    else delete client.defaults.headers.common.Authorization;
  }

  function setAuthToken(token?: string | null): void {
    session += 1;
    sessionOpen = Boolean(token);
    applyToken(token);
  }

  function setUnauthorizedHandler(handler?: (() => Promise<void>) | null): void {
    unauthorizedHandler = handler ?? null;
  }

  async function reloginOnce(owner: number): Promise<string | null> {
    try {
      const credentials = await options.store.loadCredentials();
      if (!credentials?.email || !credentials.password) return null;
      const { email, password } = credentials;
      const timestamp = Math.floor(Date.now() / 1000);
      // A bare client: no bearer header and no 401 handler, so its own
      // failures never start another re-login.
      const bare = axios.create({
        baseURL: client.defaults.baseURL,
        timeout: options.reloginTimeoutMs ?? reloginTimeoutMs,
        adapter: cappedAnswerAdapter,
      });
      const signed = await bare.post<{ signature: string }>("/api/auth/login-sign", { email, kv_timestamp: timestamp });
      const login = await bare.post<LoginResponse>("/api/auth/login", {
        email,
        password,
        kv_timestamp: timestamp,
        kv_signature: signed.data.signature,
      });
      const token = tokenOf(login.data);
      if (!token || !isCurrent(owner)) return null;
      applyToken(token);
      const user = recordOf(serverUserShape, login.data.user) ?? {};
      await options.store.saveSession({
        accessToken: token,
        user: {
          id: text(user.id) ?? email,
          email: text(user.email) ?? email,
          fullName: text(user.full_name) ?? text(user.email),
          role: text(user.role) ?? "user",
        },
      });
      // The session ended while the record was being written: take it back,
      // unless a new sign-in has stored its own since.
      if (!isCurrent(owner)) {
        if (!sessionOpen) await options.store.clearSession();
        return null;
      }
      return token;
    } catch {
      return null;
    }
  }

  function silentRelogin(): Promise<string | null> {
    if (!sessionOpen) return Promise.resolve(null);
    if (reloginInFlight?.session !== session) {
      const entry = { session, token: reloginOnce(session) };
      entry.token.finally(() => {
        if (reloginInFlight === entry) reloginInFlight = null;
      });
      reloginInFlight = entry;
    }
    return reloginInFlight.token;
  }

  // The session each ticket's requests were sent in, with its bearer header: a request that outlives its
  // generation goes out in that session, never in the one running now.
  const ticketSessions = new WeakMap<Ticket, { number: number; authorization: AxiosHeaderValue | undefined }>();

  /** Stale: the ticket's generation ended and the request may not outlive it. */
  const ended = (config: RetriableConfig | undefined) =>
    config?.kvTicket !== undefined && !config.kvOutlivesGeneration && !config.kvTicket.current;

  // The last check before anything leaves the page: it runs for the first sending and for every retry, and a
  // request whose work a lock or a session end overtook never reaches the service.
  function guarded(inner: RetriableConfig["adapter"]): AxiosAdapter {
    const send = axios.getAdapter(inner);
    return (config: RetriableConfig) => {
      if (!config.kvTicket) return Promise.reject(new MissingTicket(config.url));
      if (ended(config)) return Promise.reject(new Superseded());
      return send(config);
    };
  }

  // Synchronous, so the session is the one running when the request is made, not a turn later.
  client.interceptors.request.use(
    (config: RetriableConfig) => {
      const ticket = config.kvTicket;
      if (ticket?.current) {
        ticketSessions.set(ticket, { number: session, authorization: config.headers.get("Authorization") as string });
      } else if (ticket && config.kvOutlivesGeneration) {
        const own = ticketSessions.get(ticket);
        // Outliving work of no known session has no token to send: it is dropped as any stale work is.
        if (!own) config.kvOutlivesGeneration = false;
        else {
          config.kvSession = own.number;
          if (own.authorization) config.headers.set("Authorization", own.authorization);
          else config.headers.delete("Authorization");
        }
      }
      config.kvSession ??= session;
      if (ticket && !config.kvOutlivesGeneration) {
        const own = config.signal as AbortSignal | undefined;
        config.signal = own && own !== ticket.signal ? AbortSignal.any([own, ticket.signal]) : ticket.signal;
      }
      if (!config.kvGuarded) {
        config.adapter = guarded(config.adapter);
        config.kvGuarded = true;
      }
      return config;
    },
    undefined,
    { synchronous: true },
  );

  client.interceptors.response.use(
    (response) => {
      if (ended(response.config)) throw new Superseded();
      return response;
    },
    async (error: CoreError) => {
      const config = error.config as RetriableConfig | undefined;
      if (ended(config)) throw new Superseded();
      const unauthorized = error.response?.status === 401 && config !== undefined && !isSignInCall(config);
      // A request of a session that has ended neither re-logs in nor ends the
      // session again: its 401 goes straight back to the caller.
      if (unauthorized && !isCurrent(config.kvSession ?? -1)) throw error;
      if (unauthorized && !config.kvRetried) {
        config.kvRetried = true;
        config.kvStallClock?.pause();
        const token = await silentRelogin();
        config.kvStallClock?.restart();
        if (ended(config)) throw new Superseded();
        if (!isCurrent(config.kvSession ?? -1)) throw error;
        if (token) {
          config.headers.set("Authorization", `Bearer ${token}`);
          return client.request(config);
        }
      }
      if (unauthorized && unauthorizedHandler) {
        try {
          await unauthorizedHandler();
        } catch {
          // The caller still receives the 401 itself.
        }
      }
      // The handler ended the session: its work is over and shows no error.
      throw ended(config) ? new Superseded() : error;
    },
  );

  return { client, setAuthToken, setUnauthorizedHandler, silentRelogin };
}

const shared = createCoreClient({ baseUrl: apiBaseUrl, store: { loadCredentials, saveSession, clearSession } });

export const coreClient = shared.client;
export const setAuthToken = shared.setAuthToken;
export const setUnauthorizedHandler = shared.setUnauthorizedHandler;
export const silentRelogin = shared.silentRelogin;
