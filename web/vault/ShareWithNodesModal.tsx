import { Check } from "lucide-react";
import { sanitizeFileName } from "../foundation/codecs";
import type { VaultRoot, VaultStore } from "./vaultState";
import type { UiTexts } from "../shared/texts";
import { cx, Spinner } from "../shared/ui";
import type { VaultActions } from "./vaultActions";
import { VaultModal } from "./VaultModal";
import type { ShareTarget } from "../requests/documents";
import { WindowedList } from "../shared/WindowedList";

const targetKey = (target: ShareTarget) => target.node_id;
const targetHeight = 56;
const targetGap = 6;

export function ShareWithNodesModal(props: {
  state: VaultRoot;
  update: VaultStore["update"];
  texts: UiTexts;
  vault: VaultActions;
}) {
  const { state, texts } = props;
  const document = state.shareDocumentTarget;
  if (!document) return null;
  const shared = new Set(state.documentShares.map((share) => share.recipient_node_id));
  return (
    <VaultModal
      wide
      title={`${texts.authorizeNodes} · ${sanitizeFileName(document.name)}`}
      closeLabel={texts.cancel}
      onClose={() => props.update({ shareDocumentTarget: null })}
      testId="share-dialog"
    >
      <div className="max-h-80 overflow-y-auto">
        <WindowedList
          as="ul"
          items={state.shareTargets}
          keyOf={targetKey}
          estimate={targetHeight}
          gap={targetGap}
          render={(target) => {
            const on = shared.has(target.node_id);
            return (
              <li>
                <button
                  type="button"
                  onClick={() => void props.vault.toggleNodeShare(target)}
                  data-testid="share-target"
                  data-shared={on}
                  className={cx(
                    "flex w-full items-center gap-3 rounded-xl px-3 py-2.5 text-left transition",
                    on ? "bg-emerald-500/10 ring-1 ring-emerald-400/40" : "hover:bg-slate-800",
                  )}
                >
                  <span className="min-w-0 flex-1">
                    <span className="block truncate text-sm text-slate-200">{target.node_name}</span>
                    <span className="block truncate text-xs text-slate-500">{target.owner_email}</span>
                  </span>
                  {state.shareTogglingNodeId === target.node_id ? (
                    <Spinner className="h-4 w-4" />
                  ) : on ? (
                    <Check className="h-4 w-4 text-emerald-300" aria-hidden="true" />
                  ) : (
                    <span className="text-xs font-semibold text-sky-300">{texts.authorize}</span>
                  )}
                </button>
              </li>
            );
          }}
        />
      </div>
    </VaultModal>
  );
}
