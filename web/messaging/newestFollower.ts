// Keeps the newest message in full view while the reader is at the end of the conversation.

/** Closer than this to the end, the reader counts as at the newest message. */
export const atNewestSlackPx = 48;

export interface ScrollBox {
  scrollTop: number;
  readonly scrollHeight: number;
  readonly clientHeight: number;
}

export const atNewest = (box: ScrollBox): boolean =>
  box.scrollHeight - box.scrollTop - box.clientHeight <= atNewestSlackPx;

/** Calls back whenever the element's size changes; returns the function that stops watching. */
export type WatchSize = (element: Element, changed: () => void) => () => void;

const watchWithResizeObserver: WatchSize = (element, changed) => {
  if (typeof ResizeObserver === "undefined") return () => undefined;
  const observer = new ResizeObserver(() => changed());
  observer.observe(element);
  return () => observer.disconnect();
};

export type NewestFollower = ReturnType<typeof createNewestFollower>;

/**
 * Follows the end of one conversation list. It follows from the opening of a chat until the reader scrolls up, and
 * again once they come back to the end or send a message. While it follows, every growth of the content (a new
 * message, a file or voice bubble that grows once decrypted) brings the end back into view.
 */
export function createNewestFollower(watchSize: WatchSize = watchWithResizeObserver) {
  let list: (ScrollBox & Element) | null = null;
  let following = true;
  let lastTop = 0;
  let stopWatching: () => void = () => undefined;

  function toEnd(): void {
    if (list) list.scrollTop = list.scrollHeight;
  }

  return {
    /** The scrolling list, as a ref callback: a new list (another chat) starts at its end. */
    list(element: (ScrollBox & Element) | null): void {
      list = element;
      following = true;
      lastTop = element?.scrollTop ?? 0;
    },
    /** The list's content, as a ref callback. */
    content(element: Element | null): void {
      stopWatching();
      stopWatching = element
        ? watchSize(element, () => {
            if (following) toEnd();
          })
        : () => undefined;
    },
    /**
     * Only the reader moving up stops the following. A scroll event handled after the content grew (its own scroll to
     * the end came first) finds the end away without anyone having moved.
     */
    onScroll(): void {
      if (!list) return;
      if (atNewest(list)) following = true;
      else if (list.scrollTop < lastTop) following = false;
      lastTop = list.scrollTop;
    },
    /** Shows the newest message: always after the reader's own send, otherwise only while following. */
    show(force: boolean): void {
      if (force) following = true;
      if (following) toEnd();
    },
  };
}
