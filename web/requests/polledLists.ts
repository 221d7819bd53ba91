// The lists the client polls: each read up to a cap sized for a large account (10,000 contacts and
// their nodes, 5,000 groups, 50,000 documents), and shaped only when its text changed, so an idle
// poll costs one comparison and hands the screens the very list they already show.
import type { AxiosResponseTransformer } from "axios";
import { coreClient } from "../foundation/coreClient";
import { AnswerTooLargeError } from "../foundation/http/bodyReader";
import type { Ticket } from "../foundation/generations";

const mebibytes = (count: number) => count * 1024 * 1024;

/** Each list's answer cap; a node or group carries its two public keys, some 4 KB. */
export const listCaps = {
  contacts: mebibytes(16),
  nodes: mebibytes(64),
  groups: mebibytes(64),
  documents: mebibytes(32),
  folders: mebibytes(16),
} as const;

/** What JSON text reads as; a text that is no JSON stays the text, as the client's own reading leaves it. */
function parsed(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

// A successful answer stays its text, to be compared before it is read; an error's body is read as usual, for its
// `detail`.
const textOfSuccess: AxiosResponseTransformer = (data, _headers, status) =>
  typeof data === "string" && (status === undefined || status < 200 || status >= 300) ? parsed(data) : data;

/** A polled list's answer, as its text. */
export async function listAnswerText(
  ticket: Ticket,
  path: string,
  cap: number,
  params?: Record<string, unknown>,
): Promise<unknown> {
  const options = {
    maxContentLength: cap,
    transformResponse: textOfSuccess,
    kvTicket: ticket,
    ...(params ? { params } : {}),
  };
  return (await coreClient.get(path, options)).data;
}

// A service may cut a long list into pages; a hostile one cannot make the client ask forever.
const maxListPages = 64;

/**
 * Where the next page of a list begins, when its answer says one follows: `has_more` and `next_offset` stand after
 * the list itself, so only the text past its last `]` is read, never the whole answer.
 */
export function nextPageOffset(text: unknown): number | null {
  if (typeof text !== "string") return null;
  const tail = text.slice(text.lastIndexOf("]") + 1);
  if (!/"has_more"\s*:\s*true/.test(tail)) return null;
  const offset = /"next_offset"\s*:\s*(\d{1,15})\b/.exec(tail);
  return offset ? Number(offset[1]) : null;
}

/**
 * A polled list's answer as the texts of its pages, each page asked from where the last one said the next begins,
 * all of them together within the list's cap.
 */
export async function listPageTexts(
  ticket: Ticket,
  path: string,
  cap: number,
  params: Record<string, unknown> = {},
): Promise<unknown[]> {
  const pages: unknown[] = [];
  let used = 0;
  let offset: number | null = null;
  do {
    const page = await listAnswerText(ticket, path, cap - used, offset === null ? params : { ...params, offset });
    pages.push(page);
    used += typeof page === "string" ? page.length : 0;
    const next = nextPageOffset(page);
    offset = next !== null && next > (offset ?? 0) ? next : null;
    // more to come with the cap spent: the list is over its cap, as a single answer past it would be
    if (offset !== null && used >= cap) throw new AnswerTooLargeError();
  } while (offset !== null && pages.length < maxListPages);
  return pages;
}

/** The entries under `name` of every page, in order. */
export function entriesOfPages<T>(pages: readonly unknown[], read: (page: unknown) => T[]): T[] {
  return pages.length === 1 ? read(pages[0]) : pages.flatMap(read);
}

// The texts each shaped list was made from; held only as long as the list itself.
const answerTexts = new WeakMap<object, string>();

/** The answers' texts as one, unambiguously; null when one of them is no text. */
function joined(texts: readonly unknown[]): string | null {
  if (!texts.every((text): text is string => typeof text === "string")) return null;
  return texts.length === 1 ? texts[0] : texts.map((text) => `${text.length}:${text}`).join("");
}

/**
 * The previous list when the answers are the texts it was made from; otherwise the answers read and shaped anew, and
 * remembered with their texts.
 */
export function shapedOnce<T extends object>(
  texts: readonly unknown[],
  previous: T | undefined,
  shape: (...answers: unknown[]) => T,
): T {
  const key = joined(texts);
  if (key !== null && previous !== undefined && answerTexts.get(previous) === key) return previous;
  const value = shape(...texts.map((text) => (typeof text === "string" ? parsed(text) : text)));
  if (key !== null) answerTexts.set(value, key);
  return value;
}
