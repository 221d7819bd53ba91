import { TriangleAlert, X } from "lucide-react";
import { useEscapeToClose } from "./escapeClose";
import type { PendingConfirm } from "./sharedState";
import type { UiTexts } from "./texts";
import { Button, IconButton } from "./ui";

export interface ConfirmDialogProps {
  pending: PendingConfirm | null;
  texts: UiTexts;
  onCancel: () => void;
  onConfirm: () => void;
}

/** Asks before a destructive action; it has no busy state, the action reports its own progress. */
export function ConfirmDialog({ pending, texts, onCancel, onConfirm }: ConfirmDialogProps) {
  useEscapeToClose(onCancel, pending !== null);
  if (!pending) return null;
  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/75 p-4 backdrop-blur-sm"
      role="dialog"
      aria-modal="true"
      aria-labelledby="confirm-title"
    >
      <div className="w-full max-w-md rounded-2xl border border-red-500/25 bg-kv-panel shadow-2xl shadow-black/60">
        <header className="flex items-center gap-3 border-b border-slate-800/80 px-5 py-4">
          <TriangleAlert className="h-5 w-5 shrink-0 text-red-400" aria-hidden="true" />
          <h2 id="confirm-title" className="flex-1 text-base font-semibold text-slate-50">
            {pending.title}
          </h2>
          <IconButton label={texts.cancel} icon={<X className="h-4 w-4" aria-hidden="true" />} onClick={onCancel} />
        </header>
        <p className="px-5 py-5 text-sm leading-relaxed text-slate-300">{pending.message}</p>
        <footer className="grid grid-cols-2 gap-3 px-5 pb-5">
          <Button tone="secondary" onClick={onCancel}>
            {texts.cancel}
          </Button>
          <Button tone="danger" onClick={onConfirm} data-testid="confirm-action">
            {pending.confirmLabel || texts.confirmActionBtn}
          </Button>
        </footer>
      </div>
    </div>
  );
}
