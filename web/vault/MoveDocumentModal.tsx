import { Folder, Lock } from "lucide-react";
import type { VaultRoot, VaultStore } from "./vaultState";
import type { UiTexts } from "../shared/texts";
import { Button, cx } from "../shared/ui";
import type { VaultView } from "./useVaultView";
import type { VaultActions } from "./vaultActions";
import { VaultModal } from "./VaultModal";

interface Choice {
  id: string | null;
  label: string;
  root: boolean;
}

export function MoveDocumentModal(props: {
  state: VaultRoot;
  update: VaultStore["update"];
  texts: UiTexts;
  vault: VaultActions;
  view: VaultView;
}) {
  const { state, texts, view } = props;
  const document = state.moveTarget;
  if (!document) return null;
  const close = () => props.update({ moveTarget: null });
  const choices: Choice[] = [
    ...(state.vaultScope === "personal"
      ? [{ id: null, label: `${texts.moveRootOption} (${texts.vaultRootPersonal})`, root: true }]
      : []),
    ...view.moveFolderChoices.map((folder) => ({ id: folder.id, label: view.folderPath(folder.id), root: false })),
  ];
  return (
    <VaultModal
      title={
        <>
          {texts.moveDocTitle}
          <p className="truncate text-xs font-normal text-slate-400">{document.name}</p>
        </>
      }
      closeLabel={texts.cancel}
      onClose={close}
      testId="move-dialog"
    >
      <ul className="mb-4 max-h-72 space-y-1.5 overflow-y-auto">
        {choices.map((choice) => {
          const current = (document.folderId ?? null) === choice.id;
          const Icon = choice.root ? Lock : Folder;
          return (
            <li key={choice.id ?? ""}>
              <button
                type="button"
                disabled={current || state.moveBusy}
                onClick={() => void props.vault.moveToFolder(choice.id)}
                className={cx(
                  "flex w-full items-center gap-2 rounded-xl px-3 py-2.5 text-left text-sm transition disabled:cursor-not-allowed",
                  current ? "bg-sky-500/15 text-sky-200 ring-1 ring-sky-400/40" : "text-slate-300 hover:bg-slate-800",
                )}
              >
                <Icon className="h-4 w-4 shrink-0" aria-hidden="true" />
                <span className="min-w-0 flex-1 truncate">{choice.label}</span>
                {current && <span className="text-[10px] font-semibold uppercase">{texts.currentLocationBadge}</span>}
              </button>
            </li>
          );
        })}
      </ul>
      <Button tone="secondary" className="w-full" onClick={close}>
        {texts.cancel}
      </Button>
    </VaultModal>
  );
}
