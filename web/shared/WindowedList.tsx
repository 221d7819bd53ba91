// A list that renders only the rows in view and a margin around them, inside whatever element
// scrolls it: the page's cost follows the screen, not the length of the list.
import { type CSSProperties, Fragment, type ReactNode, useCallback, useLayoutEffect, useRef, useState } from "react";
import { observeElementRect, useVirtualizer, type Virtualizer } from "@tanstack/react-virtual";

/** Rows rendered beyond each edge of the view, so a quick scroll shows no blank. */
const marginRows = 8;

/** The view assumed before the page is laid out (and when it never is, as in a render to text). */
const assumedView = { width: 0, height: 800 };

/**
 * The scroller's size, its height at least the window's: a scroller sized by its content (a dialog's list that grows
 * up to a maximum) measures nothing while the list is empty, and would then show no row once the list fills.
 */
const observeView: typeof observeElementRect = (instance, changed) =>
  observeElementRect(instance, (rect) =>
    changed({ width: rect.width, height: Math.max(rect.height, globalThis.innerHeight ?? assumedView.height) }),
  );

/** The nearest element that scrolls vertically, from the list up. */
export function scrollingAncestor(element: HTMLElement | null): HTMLElement | null {
  for (let node = element?.parentElement ?? null; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === "auto" || overflow === "scroll") return node;
  }
  return null;
}

/** Where the list starts in its scroller's content, in pixels. */
function offsetIn(list: HTMLElement, scroller: HTMLElement): number {
  return (
    list.getBoundingClientRect().top - scroller.getBoundingClientRect().top - scroller.clientTop + scroller.scrollTop
  );
}

export interface WindowedListProps<T> {
  items: readonly T[];
  /** A stable function (a new one re-anchors the list). */
  keyOf: (item: T, index: number) => string;
  /** One element per item (its height is measured once shown). */
  render: (item: T, index: number) => ReactNode;
  /** A row's likely height in pixels, until it is measured. */
  estimate: number;
  /** Pixels between rows. */
  gap?: number;
  as?: "ul" | "div";
  className?: string;
  testId?: string;
  /** Called with the list's virtualizer, for a caller that scrolls to a row. */
  onVirtualizer?: (virtualizer: Virtualizer<HTMLElement, Element>) => void;
}

/**
 * The rows in view of the element that scrolls the list, and a margin. Rows stay in the document's flow (the list's
 * padding stands for those left out), so each row keeps its own markup and the list's own styles.
 */
export function WindowedList<T>(props: WindowedListProps<T>) {
  const { items, keyOf, render, estimate, gap = 0, as: Tag = "div", className, testId } = props;
  const list = useRef<HTMLElement | null>(null);
  const scroller = useRef<HTMLElement | null>(null);
  const [margin, setMargin] = useState(0);
  const attach = useCallback((element: HTMLElement | null) => {
    list.current = element;
    scroller.current = scrollingAncestor(element);
  }, []);
  const getItemKey = useCallback((index: number) => keyOf(items[index], index), [items, keyOf]);
  // The virtualizer's own functions change with its state; this component is re-rendered whenever it does.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer<HTMLElement, Element>({
    count: items.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => estimate,
    getItemKey,
    overscan: marginRows,
    gap,
    scrollMargin: margin,
    initialRect: assumedView,
    observeElementRect: observeView,
    useFlushSync: false,
  });
  props.onVirtualizer?.(virtualizer);
  const rows = virtualizer.getVirtualItems();

  // What lies above the list in its scroller can change with any render, so the offset is read after each one (it
  // settles: a second reading finds the same offset); the rows are measured in place.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useLayoutEffect(() => {
    const element = list.current;
    if (!element) return;
    if (scroller.current) {
      const offset = offsetIn(element, scroller.current);
      if (Math.abs(offset - margin) >= 1) setMargin(offset);
    }
    Array.from(element.children).forEach((child, position) => {
      const row = rows[position];
      if (!row) return;
      child.setAttribute("data-index", String(row.index));
      virtualizer.measureElement(child);
    });
  });

  const first = rows[0];
  const last = rows[rows.length - 1];
  const style: CSSProperties = {
    display: "flex",
    flexDirection: "column",
    gap: `${gap}px`,
    paddingTop: first ? first.start - margin : 0,
    paddingBottom: last ? Math.max(0, virtualizer.getTotalSize() + margin - last.end) : 0,
  };
  return (
    <Tag ref={attach} className={className} style={style} data-testid={testId}>
      {rows.map((row) => (
        <Fragment key={row.key}>{render(items[row.index], row.index)}</Fragment>
      ))}
    </Tag>
  );
}
