// The lists the client polls: each read up to a cap sized for a large account (10,000 contacts and
// their nodes, 5,000 groups, 50,000 documents), and shaped only when its text changed, so an idle
// poll costs one comparison and hands the screens the very list they already show.
import type { AxiosResponseTransformer } from "axios";
import { coreClient } from "../foundation/coreClient";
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
