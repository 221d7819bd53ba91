import { FolderInput, Info, Pencil, Share2, Star, Trash2 } from "lucide-react";
import { fileTypeIcon, formatSize } from "../foundation/formatters";
import type { DocumentItem } from "../requests/documents";
import type { LanguageCode, UiTexts } from "../shared/texts";
import { TransferSpinner } from "../shared/TransferSpinner";
import { cx } from "../shared/ui";
import { RowButton } from "./RowButton";

export interface DocumentRowActions {
  onOpen: () => void;
  onFavourite: () => void;
  onDetails: () => void;
  onRename: () => void;
  onMove: () => void;
  onShare: () => void;
  onDelete: () => void;
}

const icon = "h-4 w-4";

/** The row's date: last change, else creation, else now. */
function rowDate(document: DocumentItem): string {
  return new Date(document.updatedAt ?? document.createdAt ?? Date.now()).toLocaleDateString();
}

export function DocumentRow(props: {
  document: DocumentItem;
  texts: UiTexts;
  /** Set while the document is being opened: how much of it was read, null while unknown. */
  opening: number | null | undefined;
  language: LanguageCode;
  favourite: boolean;
  owner: boolean;
  folderChip: string | null;
  actions: DocumentRowActions;
}) {
  const { document, texts, actions } = props;
  return (
    <li
      className="flex cursor-pointer items-center gap-3 px-5 py-3 transition hover:bg-slate-800/40"
      onClick={actions.onOpen}
      data-testid="vault-doc-row"
    >
      <span className="flex h-9 min-w-9 shrink-0 items-center justify-center rounded-lg bg-slate-800/60 px-1.5">
        {props.opening !== undefined ? (
          <TransferSpinner percent={props.opening} language={props.language} />
        ) : (
          fileTypeIcon({ name: document.name, mimeType: document.mimeType })
        )}
      </span>
      <div className="min-w-0 flex-1">
        <p className="flex flex-wrap items-center gap-1.5 text-sm font-medium text-slate-200">
          <span className="truncate" data-testid="vault-doc-name">
            {document.name}
          </span>
          <span className="rounded bg-sky-500/10 px-1.5 text-[10px] text-sky-300">.kvale</span>
          {document.sharedWithMe && (
            <span className="rounded bg-violet-500/15 px-1.5 text-[10px] text-violet-300">{texts.sharedWithYou}</span>
          )}
          {document.sharesCount > 0 && (
            <span
              className="rounded bg-emerald-500/15 px-1.5 text-[10px] text-emerald-300"
              data-testid="vault-share-count"
            >
              {document.sharesCount} {texts.sharedNodesBadgeSuffix}
            </span>
          )}
          {props.folderChip !== null && (
            <span className="rounded bg-slate-800 px-1.5 text-[10px] text-slate-400">{props.folderChip}</span>
          )}
        </p>
        <p className="truncate text-xs text-slate-500">
          {document.owner} · {formatSize(document.size)} · {rowDate(document)}
        </p>
      </div>
      <RowButton
        label={texts.favoriteTooltip}
        icon={<Star className={cx(icon, props.favourite && "fill-amber-300 text-amber-300")} aria-hidden="true" />}
        onPress={actions.onFavourite}
      />
      <RowButton
        label={texts.docInfoTooltip}
        icon={<Info className={icon} aria-hidden="true" />}
        onPress={actions.onDetails}
      />
      {props.owner && (
        <>
          <RowButton
            label={texts.renameTooltip}
            icon={<Pencil className={icon} aria-hidden="true" />}
            onPress={actions.onRename}
          />
          <RowButton
            label={texts.moveToFolderTooltip}
            icon={<FolderInput className={icon} aria-hidden="true" />}
            onPress={actions.onMove}
          />
          <RowButton
            label={texts.shareWithNodesTooltip}
            icon={<Share2 className={icon} aria-hidden="true" />}
            onPress={actions.onShare}
          />
          <RowButton
            label={texts.deleteDocTooltip}
            icon={<Trash2 className={icon} aria-hidden="true" />}
            onPress={actions.onDelete}
            tone="hover:bg-red-500/10 hover:text-red-300"
          />
        </>
      )}
    </li>
  );
}
