// A plain fetch client for tests that talk to the stand-in service.
import type { RunningCoreService } from "../server";

export interface Answer {
  status: number;
  body: any; // eslint-disable-line @typescript-eslint/no-explicit-any
  headers: Headers;
}

export function serviceClient(service: RunningCoreService) {
  const call = async (
    method: string,
    path: string,
    body?: unknown,
    options: { token?: string; headers?: Record<string, string> } = {},
  ): Promise<Answer> => {
    const headers: Record<string, string> = { ...options.headers };
    if (body !== undefined) headers["Content-Type"] ??= "application/json";
    if (options.token) headers.Authorization = `Bearer ${options.token}`;
    const response = await fetch(service.url + path, {
      method,
      headers,
      body:
        body === undefined
          ? undefined
          : typeof body === "string"
            ? body
            : body instanceof Uint8Array
              ? new Uint8Array(body)
              : JSON.stringify(body),
    });
    const text = await response.text();
    return { status: response.status, body: text ? JSON.parse(text) : null, headers: response.headers };
  };

  const register = (email: string, nickname: string, password: string) =>
    call("POST", "/api/auth/register", { first_name: "Ana", last_name: "Rossi", email, nickname, password });

  const login = async (identifier: string, password: string, timestamp = Math.floor(Date.now() / 1000)) => {
    const signed = await call("POST", "/api/auth/login-sign", { email: identifier, kv_timestamp: timestamp });
    return call("POST", "/api/auth/login", {
      email: identifier,
      password,
      kv_timestamp: timestamp,
      kv_signature: signed.body.signature,
    });
  };

  return { call, register, login };
}
