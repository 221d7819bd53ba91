import type { ReactNode } from "react";
import { X } from "lucide-react";
import { useEscapeToClose } from "../shared/escapeClose";
import { IconButton } from "../shared/ui";

/** The frame of the vault's dialogs: a dimmed backdrop, a card with a title and a close button. */
export function VaultModal(props: {
  title: ReactNode;
  closeLabel: string;
  onClose: () => void;
  children: ReactNode;
  wide?: boolean;
  testId?: string;
}) {
  useEscapeToClose(props.onClose);
  return (
    <div
      className="fixed inset-0 z-40 flex items-center justify-center bg-black/70 p-4 backdrop-blur-sm"
      role="dialog"
      aria-modal="true"
      data-testid={props.testId}
    >
      <div
        className={`w-full ${props.wide ? "max-w-xl" : "max-w-md"} rounded-2xl border border-sky-500/20 bg-kv-panel shadow-2xl shadow-black/60`}
      >
        <header className="flex items-center gap-3 border-b border-slate-800/80 px-5 py-4">
          <div className="min-w-0 flex-1 text-base font-semibold text-slate-50">{props.title}</div>
          <IconButton
            label={props.closeLabel}
            icon={<X className="h-4 w-4" aria-hidden="true" />}
            onClick={props.onClose}
          />
        </header>
        <div className="px-5 py-4">{props.children}</div>
      </div>
    </div>
  );
}
