import { useSyncExternalStore } from "react";

interface AttentionEvents {
  addEventListener(type: string, listener: () => void): void;
  removeEventListener(type: string, listener: () => void): void;
}

/** The user can be looking at the page: it is visible and its window has the focus. */
export function pageLookedAt(doc: { readonly visibilityState: string; hasFocus(): boolean }): boolean {
  return doc.visibilityState === "visible" && doc.hasFocus();
}

/** Calls back on every event that can change whether the page is looked at; the returned function stops it. */
export function watchAttention(win: AttentionEvents, doc: AttentionEvents, changed: () => void): () => void {
  win.addEventListener("focus", changed);
  win.addEventListener("blur", changed);
  doc.addEventListener("visibilitychange", changed);
  return () => {
    win.removeEventListener("focus", changed);
    win.removeEventListener("blur", changed);
    doc.removeEventListener("visibilitychange", changed);
  };
}

const subscribe = (changed: () => void) => watchAttention(window, document, changed);
const lookedAtNow = () => pageLookedAt(document);

/** Whether the page is looked at, kept current by the window's focus and the page's visibility. */
export function useWindowLookedAt(): boolean {
  return useSyncExternalStore(subscribe, lookedAtNow);
}
