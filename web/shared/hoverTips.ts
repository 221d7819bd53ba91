/** How long the pointer rests on an element before its tip shows, as the desktop's own tooltips do. */
export const tipDelayMs = 500;

export interface ShownTip {
  text: string;
  anchor: { left: number; top: number; right: number; bottom: number };
}

export interface TipEnvironment {
  document: Document;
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
 * Shows the tip of the element the pointer came over, after a rest. The pointer's own events say where it is; the
 * page is watched only while a tip is shown or waiting, and only for that element: the tip goes as soon as its element
 * is gone or has no tip any more, and follows a changed text or place. A press, a key, the wheel, the pointer leaving
 * the page or the window losing the focus hides it; after a press the same element shows it again only once the
 * pointer has left it. Returns the function that stops it.
 */
export function watchTips(env: TipEnvironment, show: (tip: ShownTip | null) => void): () => void {
  const doc = env.document;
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
  const checkOwner = () => {
    if (!owner) return;
    if (!owner.isConnected || !owner.dataset.tip) forget();
    else if (shown) display(tipOf(owner));
  };
  const observer = new MutationObserver(checkOwner);
  const forget = () => {
    owner = null;
    observer.disconnect();
    hide();
  };
  const follow = (under: HTMLElement | null) => {
    if (under !== dismissed) dismissed = null;
    if (under === owner) return;
    forget();
    if (under === null || under === dismissed) return;
    owner = under;
    observer.observe(doc.documentElement, { subtree: true, childList: true, attributeFilter: ["data-tip"] });
    timer = env.setTimeout(() => {
      timer = undefined;
      if (owner === under && under.isConnected) display(tipOf(under));
    }, tipDelayMs);
  };
  const onOver = (event: Event) => follow(tipOwner(event.target instanceof Element ? event.target : null));
  const onOut = (event: Event) => {
    if ((event as PointerEvent).relatedTarget === null) leave();
  };
  const dismiss = () => {
    dismissed = owner;
    forget();
  };
  const leave = () => follow(null);

  const listeners: [EventTarget | null, string, (event: Event) => void, boolean][] = [
    [doc, "pointerover", onOver, true],
    [doc, "pointerout", onOut, true],
    [doc, "pointerdown", dismiss, true],
    [doc, "keydown", dismiss, true],
    [doc, "wheel", dismiss, true],
    [doc.documentElement, "pointerleave", leave, false],
    [doc.defaultView, "blur", leave, false],
  ];
  for (const [target, type, listener, capture] of listeners) target?.addEventListener(type, listener, capture);
  return () => {
    observer.disconnect();
    for (const [target, type, listener, capture] of listeners) target?.removeEventListener(type, listener, capture);
    env.clearTimeout(timer);
  };
}
