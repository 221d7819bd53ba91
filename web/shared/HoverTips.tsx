import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { type ShownTip, watchTips } from "./hoverTips";
import { withWholeNames } from "./wholeTerms";

const margin = 6;

/**
 * The tooltips of the elements marked `data-tip`, drawn by the page instead of the desktop's tooltip windows: those
 * stay on screen after their element is gone and take the clicks meant for what lies under them. This one is part of
 * the page, lets every click through and follows the element it belongs to. Mounted once.
 */
export function HoverTips() {
  const [tip, setTip] = useState<ShownTip | null>(null);
  const box = useRef<HTMLDivElement>(null);
  useEffect(
    () =>
      watchTips(
        {
          document,
          setTimeout: (run, ms) => window.setTimeout(run, ms),
          clearTimeout: (id) => window.clearTimeout(id as number),
        },
        setTip,
      ),
    [],
  );
  useLayoutEffect(() => {
    const element = box.current;
    if (!tip || !element) return;
    // Below the element, or above it when there is no room; centred on it and kept inside the window.
    const { width, height } = element.getBoundingClientRect();
    const centre = (tip.anchor.left + tip.anchor.right) / 2;
    const left = Math.min(Math.max(margin, centre - width / 2), window.innerWidth - width - margin);
    const below = tip.anchor.bottom + margin;
    const top = below + height <= window.innerHeight ? below : Math.max(margin, tip.anchor.top - height - margin);
    element.style.left = `${Math.max(margin, left)}px`;
    element.style.top = `${top}px`;
  }, [tip]);
  if (!tip) return null;
  return (
    <div
      ref={box}
      role="tooltip"
      data-testid="hover-tip"
      className="pointer-events-none fixed top-0 left-0 z-[60] max-w-xs rounded-md border border-slate-700 bg-slate-900 px-2 py-1 text-xs text-slate-100 shadow-lg"
    >
      {withWholeNames(tip.text)}
    </div>
  );
}
