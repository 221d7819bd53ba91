import { Pin } from "lucide-react";
import type { UiTexts } from "../shared/texts";
import { cx } from "../shared/ui";

/** Pins or unpins a chat; its click never opens the chat it sits in. */
export function PinToggle({ pinned, texts, onToggle }: { pinned: boolean; texts: UiTexts; onToggle: () => void }) {
  const label = pinned ? texts.unpinChatTooltip : texts.pinChatTooltip;
  return (
    <button
      type="button"
      data-tip={label}
      aria-label={label}
      aria-pressed={pinned}
      data-testid="pin-toggle"
      onClick={(event) => {
        event.stopPropagation();
        onToggle();
      }}
      className={cx(
        "rounded-md p-1 transition hover:bg-slate-800",
        pinned ? "text-amber-300" : "text-slate-500 hover:text-slate-200",
      )}
    >
      <Pin className="h-3.5 w-3.5" fill={pinned ? "currentColor" : "none"} aria-hidden="true" />
    </button>
  );
}

export function UnreadBadge({ count }: { count: number | undefined }) {
  if (!count || count <= 0) return null;
  return (
    <span
      className="min-w-5 rounded-full bg-violet-500 px-1.5 text-center text-[11px] leading-5 font-bold text-white"
      data-testid="unread-badge"
    >
      {count}
    </span>
  );
}

export function OnlineDot({ online }: { online: boolean }) {
  return (
    <span className={cx("h-2 w-2 shrink-0 rounded-full", online ? "bg-emerald-400 shadow-kv-glow" : "bg-slate-600")} />
  );
}
