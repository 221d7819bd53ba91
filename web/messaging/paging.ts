// History paging: the newest page is polled, older pages are asked for and kept in front of it.
import type { MessagePage } from "../requests/messagePages";

type Identified = { id: string };

/** The older messages not in the newest page, then the newest page: a message in both shows at its newest position. */
export function conversationOf<T extends Identified>(older: readonly T[], newest: readonly T[] | undefined): T[] {
  const page = Array.isArray(newest) ? newest : [];
  const inPage = new Set(page.map((message) => message.id));
  return [...older.filter((message) => !inPage.has(message.id)), ...page];
}

/** Once an older page was loaded its flag decides; before that, the newest page's. */
export function hasMoreOf(pagesLoaded: boolean, olderHasMore: boolean, newest: MessagePage<unknown> | undefined) {
  return pagesLoaded ? olderHasMore : (newest?.hasMore ?? false);
}

/** The fetched page's messages not yet held, in front of the older list. */
export function prependOlderPage<T extends Identified>(older: readonly T[], page: readonly T[]): T[] {
  const held = new Set(older.map((message) => message.id));
  return [...page.filter((message) => !held.has(message.id)), ...older];
}

/** The cursor for the page before the conversation, or null when there is nothing to ask for. */
export function olderCursor(conversation: readonly { created_at?: string }[]): string | null {
  const first = conversation[0]?.created_at;
  return typeof first === "string" && first !== "" ? first : null;
}
