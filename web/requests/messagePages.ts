// Pages of a conversation, newest first asked, oldest first returned.
import type { AxiosResponse } from "axios";
import { member } from "../foundation/http/answers";
import { listIn, type Shape } from "../foundation/http/shapes";

export interface PageOptions {
  limit?: number;
  before?: string;
}

export interface MessagePage<T> {
  messages: T[];
  hasMore: boolean;
}

export const defaultPageLimit = 10;

/**
 * A page carries its voice notes whole, each up to a minute of audio in two base64 layers (about
 * 2.6 MB): ten of them need room beyond the ordinary answer's cap.
 */
const pageAnswerBytes = 32 << 20;

/**
 * The request of a page: `before` only when given, ciphertext of file messages left to fetch on
 * opening, and the answer's cap.
 */
export function pageRequest(ids: Record<string, string>, options: PageOptions = {}) {
  const params: Record<string, unknown> = {
    ...ids,
    omit_drop_ciphertext: true,
    limit: options.limit ?? defaultPageLimit,
  };
  if (options.before) params.before = options.before;
  return { params, maxContentLength: pageAnswerBytes };
}

/**
 * The page as asked: a list longer than `limit` keeps only its newest `limit` entries (the last, as pages come oldest
 * first) and says older ones exist; only what is kept is shaped.
 */
export function toMessagePage<T>(response: AxiosResponse, limit: number, entry: Shape<T>): MessagePage<T> {
  const sent = member<unknown>(response.data, "messages");
  const all = Array.isArray(sent) ? sent : [];
  const kept = all.length > limit ? all.slice(all.length - limit) : all;
  const messages = listIn({ messages: kept }, "messages", entry);
  const hasMore = member<unknown>(response.data, "has_more");
  // a full page says older messages may exist, also when some of its entries were unusable
  if (all.length > limit) return { messages, hasMore: true };
  return { messages, hasMore: typeof hasMore === "boolean" ? hasMore : all.length >= limit };
}
