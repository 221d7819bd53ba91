/** How long the pointer rests on an element before its tip shows, as the desktop's own tooltips do. */
export const tipDelayMs = 500;

export interface ShownTip {
  text: string;
  anchor: { left: number; top: number; right: number; bottom: number };
}

export interface TipEnvironment {
  document: Document;
  /** The element under a point of the window. */
  hitTest(x: number, y: number): Element | null;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(id: unknown): void;
}

/** The element whose tip applies at this element: itself or its nearest ancestor with a non-empty `data-tip`. */
export function tipOwner(element: Element | null): HTMLElement | null {
  const owner = element?.closest<HTMLElement>("[data-tip]") ?? null;
  return owner?.dataset.tip ? owner : null;
}

function sameTip(a: ShownTip | null, b: ShownTip | null): boolean {
  if (a === null || b === null) return a === b;
  const [x, y] = [a.anchor, b.anchor];
  return a.text === b.text && x.left === y.left && x.top === y.top && x.right === y.right && x.bottom === y.bottom;
}

/**
 * Shows the tip of the element under the pointer after a rest, and follows the page: whenever its content changes,
 * what is under the pointer is looked up again, so a tip goes as soon as its element is gone, moved away or has no
 * tip any more. A press, a key, the wheel, the pointer leaving the page or the window losing the focus hides it; after a press the same element
 * shows it again only once the pointer has left it. Returns the function that stops it.
 */
export function watchTips(env: TipEnvironment, show: (tip: ShownTip | null) => void): () => void {
  const doc = env.document;
  let pointer: { x: number; y: number } | null = null;
  let owner: HTMLElement | null = null;
  let dismissed: HTMLElement | null = null;
  let timer: unknown;
  let shown: ShownTip | null = null;

  const display = (tip: ShownTip | null) => {
    if (sameTip(tip, shown)) return;
    shown = tip;
    show(tip);
  };
  const tipOf = (element: HTMLElement): ShownTip => {
    const { left, top, right, bottom } = element.getBoundingClientRect();
    return { text: element.dataset.tip ?? "", anchor: { left, top, right, bottom } };
  };
  const hide = () => {
    env.clearTimeout(timer);
    timer = undefined;
    display(null);
  };
  const follow = () => {
    const under = pointer ? tipOwner(env.hitTest(pointer.x, pointer.y)) : null;
    if (under !== dismissed) dismissed = null;
    if (under === null || under === dismissed) {
      owner = null;
      hide();
      return;
    }
    if (under === owner) {
      if (shown) display(tipOf(under));
      return;
    }
    owner = under;
    hide();
    timer = env.setTimeout(() => {
      timer = undefined;
      if (owner === under && under.isConnected) display(tipOf(under));
    }, tipDelayMs);
  };
  const onMove = (event: Event) => {
    const move = event as PointerEvent;
    pointer = { x: move.clientX, y: move.clientY };
    follow();
  };
  const dismiss = () => {
    dismissed = owner;
    owner = null;
    hide();
  };
  const leave = () => {
    pointer = null;
    follow();
  };

  const listeners: [EventTarget | null, string, (event: Event) => void, boolean][] = [
    [doc, "pointermove", onMove, true],
    [doc, "pointerdown", dismiss, true],
    [doc, "keydown", dismiss, true],
    [doc, "wheel", dismiss, true],
    [doc.documentElement, "pointerleave", leave, false],
    [doc.defaultView, "blur", leave, false],
  ];
  const observer = new MutationObserver(follow);
  observer.observe(doc.documentElement, { subtree: true, childList: true, attributes: true, characterData: true });
  for (const [target, type, listener, capture] of listeners) target?.addEventListener(type, listener, capture);
  return () => {
    observer.disconnect();
    for (const [target, type, listener, capture] of listeners) target?.removeEventListener(type, listener, capture);
    env.clearTimeout(timer);
  };
}
