import { useEffect, useLayoutEffect, useRef } from "react";

type Close = () => void;

export interface KeyLike {
  key: string;
  isComposing?: boolean;
  defaultPrevented: boolean;
  preventDefault(): void;
}

/** The open dialogs, the last opened on top: Escape closes only that one, as its close button would. */
export function createDialogStack() {
  const open: Close[] = [];
  return {
    /** Puts a dialog on top; the returned function takes it off wherever it is. */
    push(close: Close): () => void {
      open.push(close);
      return () => {
        const at = open.indexOf(close);
        if (at >= 0) open.splice(at, 1);
      };
    },
    get size(): number {
      return open.length;
    },
    onKey(event: KeyLike): void {
      // A key that composes text, or one a field or menu already used, is not the user closing the dialog.
      if (event.key !== "Escape" || event.isComposing || event.defaultPrevented) return;
      const top = open.at(-1);
      if (!top) return;
      event.preventDefault();
      top();
    },
  };
}

const dialogs = createDialogStack();
const onKeyDown = (event: KeyboardEvent) => dialogs.onKey(event);

/**
 * Escape pressed while the focus is inside a frame (the PDF viewer's), whose keys the page never hears: the host passes
 * every Escape on, and it counts here only when the page's own listener could not have heard it.
 */
export function escapeFromHost(doc: Pick<Document, "activeElement">, stack = dialogs): void {
  if (doc.activeElement?.tagName !== "IFRAME") return;
  stack.onKey({ key: "Escape", defaultPrevented: false, preventDefault: () => undefined });
}

/**
 * While `open`, Escape closes this dialog (or cancels this edit) when it is the topmost one; a confirmation closed so
 * counts as cancelled.
 */
export function useEscapeToClose(close: Close, open = true): void {
  const latest = useRef(close);
  useLayoutEffect(() => {
    latest.current = close;
  });
  useEffect(() => {
    if (!open) return undefined;
    if (dialogs.size === 0) window.addEventListener("keydown", onKeyDown);
    const remove = dialogs.push(() => latest.current());
    return () => {
      remove();
      if (dialogs.size === 0) window.removeEventListener("keydown", onKeyDown);
    };
  }, [open]);
}
