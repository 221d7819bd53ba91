// Body and query checks the endpoint families share beyond those of http.ts.
import { HttpError } from "./http";

const base64Shape = /^[A-Za-z0-9+/]*={0,2}$/;

export function invalid(field: string): HttpError {
  return new HttpError(400, `Campo obbligatorio mancante o non valido: ${field}.`);
}

// Every text the service keeps has a length limit, so no account or message can slow down or swell the others.
export const maxPersonNameLength = 200;
export const maxEmailLength = 254;
export const maxLabelLength = 255;
// Message metadata (a file's name, type and size, a voice note's duration and bars), as JSON text.
export const maxMetadataLength = 64 * 1024;

/** How many characters (code points) a text holds. */
export function characters(value: string): number {
  let count = 0;
  for (let at = 0; at < value.length; at += 1) {
    const unit = value.charCodeAt(at);
    // The high half of a pair counts for both: the service keeps only well-formed text.
    if (unit < 0xdc00 || unit > 0xdfff) count += 1;
  }
  return count;
}

/** The first `max` characters of a text, never half of a pair. */
export function firstCharacters(value: string, max: number): string {
  return characters(value) <= max ? value : [...value].slice(0, max).join("");
}

/** The text as it is, refused with a 400 naming the field when it holds more than `max` characters. */
export function boundedText(value: string, field: string, max: number): string {
  if (characters(value) > max) throw new HttpError(400, `Campo troppo lungo: ${field} (al massimo ${max} caratteri).`);
  return value;
}

type WellFormed = { isWellFormed(): boolean; toWellFormed(): string };

/**
 * Where in a parsed JSON value (keys included) a text is not well-formed Unicode (a lone surrogate, which no
 * storage or answer keeps as it came), as a path such as `metadata.filename`; nothing when every text is.
 * Every JSON body passes here once, where it enters.
 */
export function illFormedText(value: unknown, path = ""): string | undefined {
  const wellFormed = (text: string) => (text as unknown as WellFormed).isWellFormed();
  if (typeof value === "string") return wellFormed(value) ? undefined : path || "(corpo)";
  if (typeof value !== "object" || value === null) return undefined;
  const entries = Array.isArray(value) ? value.map((item, index) => [String(index), item]) : Object.entries(value);
  for (const [key, item] of entries) {
    // The detail names a key as a well-formed text, never echoing what was refused.
    const at = `${path ? `${path}.` : ""}${(key as unknown as WellFormed).toWellFormed()}`;
    if (!wellFormed(key)) return at;
    const found = illFormedText(item, at);
    if (found !== undefined) return found;
  }
  return undefined;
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
