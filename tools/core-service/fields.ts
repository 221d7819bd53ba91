// Body and query checks the endpoint families share beyond those of http.ts.
import { HttpError } from "./http";

const base64Shape = /^[A-Za-z0-9+/]*={0,2}$/;

export function invalid(field: string): HttpError {
  return new HttpError(400, `Campo obbligatorio mancante o non valido: ${field}.`);
}

/** A non-empty base64 text; its decoded length is checked when one is given. */
export function base64Text(fields: Record<string, unknown>, field: string, bytes?: number): string {
  const value = fields[field];
  if (typeof value !== "string" || value === "" || value.length % 4 !== 0 || !base64Shape.test(value)) {
    throw invalid(field);
  }
  if (bytes !== undefined && Buffer.byteLength(value, "base64") !== bytes) throw invalid(field);
  return value;
}

export function queryText(query: URLSearchParams, field: string): string {
  const value = query.get(field);
  if (value === null || value.trim() === "") throw invalid(field);
  return value;
}

/** An integer query value within bounds, or the fallback when absent. */
export function queryInteger(query: URLSearchParams, field: string, fallback: number, min: number, max: number) {
  const text = query.get(field);
  if (text === null) return fallback;
  const value = Number(text);
  if (!/^\d+$/.test(text) || value < min || value > max) throw invalid(field);
  return value;
}

export function plainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}
