import { useRef } from "react";
import { FolderLock, FolderPlus, Upload } from "lucide-react";
import type { DocumentItem, UploadFile } from "../requests/documents";
import type { DocspaceTree } from "../requests/folders";
import { isDocumentOwner } from "./documentOwner";
import type { VaultRoot, VaultStore } from "./vaultState";
import type { UiTexts } from "../shared/texts";
import { TransferSpinner } from "../shared/TransferSpinner";
import { Button } from "../shared/ui";
import { DocumentRow } from "./DocumentRow";
import { FolderCard } from "./FolderCard";
import { FolderGrid } from "./FolderGrid";
import { WindowedList } from "../shared/WindowedList";
import { useVaultView } from "./useVaultView";
import { folderName } from "./vaultView";
import type { VaultActions } from "./vaultActions";
import { VaultDialogs } from "./VaultDialogs";
import { VaultToolbar } from "./VaultToolbar";
import { withWholeNames } from "../shared/wholeTerms";

export interface DocumentsTabProps {
  state: VaultRoot;
  update: VaultStore["update"];
  texts: UiTexts;
  vault: VaultActions;
  documents: readonly DocumentItem[];
  tree: DocspaceTree | undefined;
}

const documentKey = (document: DocumentItem) => document.id;
const documentRowHeight = 64;

const filesOf = (list: FileList | null | undefined): UploadFile[] => Array.from(list ?? []);

/** The vault screen: the two scopes, the folder tree, the document rows and their dialogs. */
export function DocumentsTab({ state, update, texts, vault, documents, tree }: DocumentsTabProps) {
  const view = useVaultView(state, documents, tree, texts);
  const picker = useRef<HTMLInputElement>(null);
  const wide = view.globalSearch || state.vaultFilter !== "all";
  const email = state.currentSession?.user?.email;
  const title = view.currentFolder?.name ?? (state.vaultScope === "organization" ? texts.companySpace : texts.myVault);
  return (
    <div
      className="min-h-full"
      onDragOver={(event) => event.preventDefault()}
      onDrop={(event) => {
        event.preventDefault();
        void vault.uploadFiles(filesOf(event.dataTransfer?.files));
      }}
      data-testid="vault-screen"
    >
      <div className="mx-auto max-w-5xl p-4 sm:p-8">
        <header className="mb-5 flex flex-wrap items-center gap-3">
          <div className="flex h-11 w-11 items-center justify-center rounded-xl bg-sky-500/10 ring-1 ring-sky-400/25">
            <FolderLock className="h-5 w-5 text-sky-300" aria-hidden="true" />
          </div>
          <div className="min-w-0 flex-1">
            <h1 className="truncate text-lg font-bold text-slate-50" data-testid="vault-title">
              {title}
            </h1>
            <p className="text-xs text-slate-400">{withWholeNames(texts.vaultSub)}</p>
          </div>
          <Button tone="secondary" onClick={() => update({ newFolderOpen: true })}>
            <FolderPlus className="h-4 w-4" aria-hidden="true" />
            {texts.newFolder}
          </Button>
          <Button onClick={() => picker.current?.click()} disabled={state.vaultUploading} data-testid="vault-import">
            {state.vaultUploading ? (
              <TransferSpinner percent={state.vaultUploadPercent} language={state.uiLanguage} />
            ) : (
              <Upload className="h-4 w-4" aria-hidden="true" />
            )}
            {texts.importProtect}
          </Button>
          <input
            ref={picker}
            type="file"
            multiple
            hidden
            data-testid="vault-file-input"
            onChange={(event) => {
              const files = filesOf(event.target.files);
              event.target.value = "";
              void vault.uploadFiles(files);
            }}
          />
        </header>
        <VaultToolbar
          state={state}
          update={update}
          texts={texts}
          hasOrganization={tree?.hasOrganization ?? false}
          breadcrumb={view.folderBreadcrumb}
          currentFolder={view.currentFolder}
          globalSearch={view.globalSearch}
        />
        {view.visibleFolders.length > 0 && (
          <FolderGrid
            folders={view.visibleFolders}
            card={(folder) => (
              <FolderCard
                folder={folder}
                texts={texts}
                parentPath={view.globalSearch && folder.parent_id ? view.folderPath(folder.parent_id) : null}
                onOpen={() => update({ currentFolderId: folder.id, vaultSearch: "", vaultFilter: "all" })}
                onRename={() =>
                  update({ renameTarget: { kind: "folder", id: folder.id }, renameValue: folderName(folder) })
                }
                onDelete={() => vault.confirmDeleteFolder({ id: folder.id, name: folderName(folder) })}
              />
            )}
          />
        )}
        {view.visibleFolders.length === 0 && view.visibleDocuments.length === 0 && (
          <p className="rounded-2xl border border-slate-800/80 bg-kv-panel px-5 py-8 text-center text-sm text-slate-500">
            {texts.noVaultItemsMatch}
          </p>
        )}
        {view.visibleDocuments.length > 0 && (
          <WindowedList
            as="ul"
            className="divide-y divide-slate-800/70 rounded-2xl border border-slate-800/80 bg-kv-panel"
            items={view.visibleDocuments}
            keyOf={documentKey}
            estimate={documentRowHeight}
            testId="vault-documents"
            render={(document) => (
              <DocumentRow
                document={document}
                texts={texts}
                opening={state.openingDocId === document.id ? state.openingDocPercent : undefined}
                language={state.uiLanguage}
                favourite={state.favouriteDocIds.includes(document.id)}
                owner={isDocumentOwner(document, email)}
                folderChip={wide && document.folderId ? view.folderPath(document.folderId) : null}
                actions={{
                  onOpen: () => void vault.openDocument(document),
                  onFavourite: () => vault.toggleFavourite(document.id),
                  onDetails: () => update({ detailsDocument: document, shaCopied: false }),
                  onRename: () =>
                    update({ renameTarget: { kind: "doc", id: document.id }, renameValue: document.name }),
                  onMove: () => update({ moveTarget: document }),
                  onShare: () => void vault.openShareDialog(document),
                  onDelete: () => vault.confirmDeleteDocument(document),
                }}
              />
            )}
          />
        )}
        <VaultDialogs state={state} update={update} texts={texts} vault={vault} view={view} tree={tree} />
      </div>
    </div>
  );
}
