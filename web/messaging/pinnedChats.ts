// Pinned chats survive restarts in the web view's local storage.
export const pinnedChatsStorageKey = "kv_pinned_chats";

type PinStorage = Pick<Storage, "getItem" | "setItem">;

const pageStorage = (): PinStorage => window.localStorage;

/** The stored pins; anything but a JSON array (or storage that cannot be read) means none. */
export function loadPinnedChats(storage: () => PinStorage = pageStorage): string[] {
  try {
    const parsed: unknown = JSON.parse(storage().getItem(pinnedChatsStorageKey) ?? "[]");
    return Array.isArray(parsed) ? (parsed as string[]) : [];
  } catch {
    return [];
  }
}

/** Removes a pinned key or appends a new one, and stores the list; a failed write keeps the change for this page. */
export function togglePinned(
  pinned: readonly string[],
  key: string,
  storage: () => PinStorage = pageStorage,
): string[] {
  const next = pinned.includes(key) ? pinned.filter((entry) => entry !== key) : [...pinned, key];
  try {
    storage().setItem(pinnedChatsStorageKey, JSON.stringify(next));
  } catch {
    // The pin holds until the page reloads.
  }
  return next;
}
