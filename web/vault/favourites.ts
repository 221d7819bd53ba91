export const favouritesStorageKey = "kv_fav_docs";

type Storage = Pick<globalThis.Storage, "getItem" | "setItem">;

/** The web view's local storage, or none where the page may not use it. */
export function pageStorage(): Storage | undefined {
  try {
    return window.localStorage;
  } catch {
    return undefined;
  }
}

/** The stored favourites; anything unreadable counts as none. */
export function readFavourites(storage: Storage | undefined): string[] {
  try {
    const parsed: unknown = JSON.parse(storage?.getItem(favouritesStorageKey) ?? "[]");
    return Array.isArray(parsed) ? parsed.filter((id): id is string => typeof id === "string") : [];
  } catch {
    return [];
  }
}

export function toggledFavourites(favourites: readonly string[], documentId: string): string[] {
  return favourites.includes(documentId) ? favourites.filter((id) => id !== documentId) : [...favourites, documentId];
}

/** A failed write is ignored: the list in memory still changes. */
export function writeFavourites(storage: Storage | undefined, favourites: readonly string[]): void {
  try {
    storage?.setItem(favouritesStorageKey, JSON.stringify(favourites));
  } catch {
    // storage full or refused: the favourites last for this page life
  }
}
