// The one HTTP client for the core service: base address, bearer token, and
// recovery from 401 through one silent re-login from the stored credentials.
import axios, { type AxiosError, type AxiosInstance, type InternalAxiosRequestConfig } from "axios";
import { loadCredentials, saveSession } from "./desktopBridge";
import type { SessionRecord, StoredCredentials } from "./records";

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
}

export interface CoreClientOptions {
  baseUrl: string;
  timeoutMs?: number;
  reloginTimeoutMs?: number;
  store: SessionStore;
}

interface RetriableConfig extends InternalAxiosRequestConfig {
  kvRetried?: boolean;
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
  });
  let unauthorizedHandler: (() => Promise<void>) | null = null;
  let reloginInFlight: Promise<string | null> | null = null;

  function setAuthToken(token?: string | null): void {
    if (token) client.defaults.headers.common.Authorization = `Bearer ${token}`;
    else delete client.defaults.headers.common.Authorization;
  }

  function setUnauthorizedHandler(handler?: (() => Promise<void>) | null): void {
    unauthorizedHandler = handler ?? null;
  }

  async function reloginOnce(): Promise<string | null> {
    try {
      const credentials = await options.store.loadCredentials();
      if (!credentials?.email || !credentials.password) return null;
      const { email, password } = credentials;
      const timestamp = Math.floor(Date.now() / 1000);
      // A bare client: no bearer header and no 401 handler, so its own
      // failures never start another re-login.
      const bare = axios.create({ baseURL: options.baseUrl, timeout: options.reloginTimeoutMs ?? reloginTimeoutMs });
      const signed = await bare.post<{ signature: string }>("/api/auth/login-sign", { email, kv_timestamp: timestamp });
      const login = await bare.post<LoginResponse>("/api/auth/login", {
        email,
        password,
        kv_timestamp: timestamp,
        kv_signature: signed.data.signature,
      });
      const token = tokenOf(login.data);
      if (!token) return null;
      setAuthToken(token);
      const user = login.data.user ?? {};
      await options.store.saveSession({
        accessToken: token,
        user: {
          id: text(user.id) ?? email,
          email: text(user.email) ?? email,
          fullName: text(user.full_name) ?? text(user.email),
          role: text(user.role) ?? "user",
        },
      });
      return token;
    } catch {
      return null;
    }
  }

  function silentRelogin(): Promise<string | null> {
    if (!reloginInFlight) {
      reloginInFlight = reloginOnce().finally(() => {
        reloginInFlight = null;
      });
    }
    return reloginInFlight;
  }

  client.interceptors.response.use(undefined, async (error: CoreError) => {
    const config = error.config as RetriableConfig | undefined;
    const unauthorized = error.response?.status === 401 && config !== undefined && !isSignInCall(config);
    if (unauthorized && !config.kvRetried) {
      config.kvRetried = true;
      const token = await silentRelogin();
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
    throw error;
  });

  return { client, setAuthToken, setUnauthorizedHandler, silentRelogin };
}

const shared = createCoreClient({ baseUrl: apiBaseUrl, store: { loadCredentials, saveSession } });

export const coreClient = shared.client;
export const setAuthToken = shared.setAuthToken;
export const setUnauthorizedHandler = shared.setUnauthorizedHandler;
export const silentRelogin = shared.silentRelogin;
