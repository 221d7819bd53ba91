// Pages of a conversation, newest first asked, oldest first returned.
import type { AxiosResponse } from "axios";
import { listMember, member } from "./answers";

export interface PageOptions {
  limit?: number;
  before?: string;
}

export interface MessagePage<T> {
  messages: T[];
  hasMore: boolean;
}

export const defaultPageLimit = 10;

/** The query of a page: `before` only when given, ciphertext of file messages left to fetch on opening. */
export function pageQuery(ids: Record<string, string>, options: PageOptions = {}) {
  const query: Record<string, unknown> = {
    ...ids,
    omit_drop_ciphertext: true,
    limit: options.limit ?? defaultPageLimit,
  };
  if (options.before) query.before = options.before;
  return query;
}

export function toMessagePage<T>(response: AxiosResponse, limit: number): MessagePage<T> {
  const messages = listMember<T>(response.data, "messages");
  const hasMore = member<unknown>(response.data, "has_more");
  return { messages, hasMore: typeof hasMore === "boolean" ? hasMore : messages.length >= limit };
}
