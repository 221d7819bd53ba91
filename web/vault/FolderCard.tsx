import { Folder, Pencil, Trash2 } from "lucide-react";
import type { DocspaceFolder } from "../requests/folders";
import type { UiTexts } from "../shared/texts";
import { RowButton } from "./RowButton";

export function FolderCard(props: {
  folder: DocspaceFolder;
  texts: UiTexts;
  parentPath: string | null;
  onOpen: () => void;
  onRename: () => void;
  onDelete: () => void;
}) {
  const { folder, texts } = props;
  return (
    <div
      role="button"
      tabIndex={0}
      onClick={props.onOpen}
      onKeyDown={(event) => event.key === "Enter" && props.onOpen()}
      className="flex cursor-pointer items-center gap-3 rounded-xl border border-slate-800/80 bg-kv-panel px-4 py-3 transition hover:border-sky-500/30"
      data-testid="vault-folder-card"
    >
      <Folder className="h-5 w-5 shrink-0 text-amber-300" aria-hidden="true" />
      <div className="min-w-0 flex-1">
        <p className="truncate text-sm font-medium text-slate-200">{folder.name}</p>
        <p className="flex flex-wrap gap-1.5 text-[11px] text-slate-500">
          {texts.protectedFolder}
          {props.parentPath !== null && <span className="rounded bg-slate-800 px-1.5">{props.parentPath}</span>}
        </p>
      </div>
      <RowButton
        label={texts.renameTooltip}
        icon={<Pencil className="h-4 w-4" aria-hidden="true" />}
        onPress={props.onRename}
      />
      <RowButton
        label={texts.deleteDocTooltip}
        icon={<Trash2 className="h-4 w-4" aria-hidden="true" />}
        onPress={props.onDelete}
        tone="hover:bg-red-500/10 hover:text-red-300"
      />
    </div>
  );
}
