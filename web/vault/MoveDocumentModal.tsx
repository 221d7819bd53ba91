import { useMemo } from "react";
import { Folder, Lock } from "lucide-react";
import type { DocumentItem } from "../requests/documents";
import type { VaultRoot, VaultStore } from "./vaultState";
import type { UiTexts } from "../shared/texts";
import { Button, cx } from "../shared/ui";
import type { VaultView } from "./useVaultView";
import type { VaultActions } from "./vaultActions";
import { VaultModal } from "./VaultModal";
import { WindowedList } from "../shared/WindowedList";

interface Choice {
  id: string | null;
  /** The root's label; a folder's path is made when its row is shown. */
  label: string | null;
  root: boolean;
}

const choiceKey = (choice: Choice) => choice.id ?? "";
const choiceHeight = 40;
const choiceGap = 6;

/** The choices of an open dialog: made once per folder answer and scope, each path only for the rows shown. */
function MoveChoices(props: {
  state: VaultRoot;
  texts: UiTexts;
  vault: VaultActions;
  view: VaultView;
  document: DocumentItem;
}) {
  const { state, texts, view, document } = props;
  const { moveFolderChoices, folderPath } = view;
  const personal = state.vaultScope === "personal";
  const rootLabel = `${texts.moveRootOption} (${texts.vaultRootPersonal})`;
  const choices = useMemo<Choice[]>(
    () => [
      ...(personal ? [{ id: null, label: rootLabel, root: true }] : []),
      ...moveFolderChoices().map((folder) => ({ id: folder.id, label: null, root: false })),
    ],
    [personal, rootLabel, moveFolderChoices],
  );
  return (
    <div className="mb-4 max-h-72 overflow-y-auto">
      <WindowedList
        as="ul"
        items={choices}
        keyOf={choiceKey}
        estimate={choiceHeight}
        gap={choiceGap}
        testId="move-choices"
        render={(choice) => {
          const current = (document.folderId ?? null) === choice.id;
          const Icon = choice.root ? Lock : Folder;
          return (
            <li>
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
                <span className="min-w-0 flex-1 truncate">{choice.label ?? folderPath(choice.id)}</span>
                {current && <span className="text-[10px] font-semibold uppercase">{texts.currentLocationBadge}</span>}
              </button>
            </li>
          );
        }}
      />
    </div>
  );
}

export function MoveDocumentModal(props: {
  state: VaultRoot;
  update: VaultStore["update"];
  texts: UiTexts;
  vault: VaultActions;
  view: VaultView;
}) {
  const { state, texts } = props;
  const document = state.moveTarget;
  if (!document) return null;
  const close = () => props.update({ moveTarget: null });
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
      <MoveChoices {...props} document={document} />
      <Button tone="secondary" className="w-full" onClick={close}>
        {texts.cancel}
      </Button>
    </VaultModal>
  );
}
