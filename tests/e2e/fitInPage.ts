// Measures, inside the page, how an element sits in its container; shared by the browser and the real-window tests.

export interface Fit {
  /** Whether the element lies within the container's box. */
  inside: boolean;
  /** Whether the first `few` characters of its text, with an ellipsis after them, fit in its width. */
  showsFew: boolean;
  /** The lines its text takes. */
  lines: number;
}

/** Runs in the page: passed whole to `evaluate` or `executeScript`, so it uses nothing from outside. */
export function fitInPage(node: Element, [container, few]: readonly [Element, number]): Fit {
  const outer = container.getBoundingClientRect();
  const box = node.getBoundingClientRect();
  const style = getComputedStyle(node);
  const context = document.createElement("canvas").getContext("2d") as CanvasRenderingContext2D;
  context.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
  const text = (node.textContent ?? "").trim();
  const room = node.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  const shown = text.length <= few ? text : `${text.slice(0, few)}…`;
  // The lines of its text alone: an icon beside it sits at a height of its own.
  const tops = new Set<number>();
  const walker = document.createTreeWalker(node, NodeFilter.SHOW_TEXT);
  for (let at = walker.nextNode(); at; at = walker.nextNode()) {
    const range = document.createRange();
    range.selectNodeContents(at);
    for (const rect of Array.from(range.getClientRects())) if (rect.width > 0) tops.add(Math.round(rect.top));
  }
  return {
    inside:
      box.left >= outer.left - 0.5 &&
      box.right <= outer.right + 0.5 &&
      box.top >= outer.top - 0.5 &&
      box.bottom <= outer.bottom + 0.5,
    showsFew: context.measureText(shown).width <= room + 0.5,
    lines: tops.size,
  };
}
