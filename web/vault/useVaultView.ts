import { useMemo } from "react";
import type { DocumentItem } from "../requests/documents";
import type { DocspaceFolder, DocspaceTree } from "../requests/folders";
import type { UiTexts } from "../shared/texts";
import type { VaultState } from "./vaultState";
import {
  folderChain,
  folderPath,
  indexFolders,
  isGlobalSearch,
  moveFolderChoices,
  visibleDocuments,
  visibleFolders,
} from "./vaultView";

export interface VaultView {
  folderById: ReadonlyMap<string, DocspaceFolder>;
  currentFolder: DocspaceFolder | undefined;
  folderBreadcrumb: DocspaceFolder[];
  moveFolderChoices: DocspaceFolder[];
  globalSearch: boolean;
  visibleFolders: DocspaceFolder[];
  visibleDocuments: DocumentItem[];
  folderPath: (folderId: string | null | undefined) => string;
}

/** The values the vault screens derive from the two polled lists and the view state. */
export function useVaultView(
  state: VaultState,
  documents: readonly DocumentItem[],
  tree: DocspaceTree | undefined,
  texts: UiTexts,
): VaultView {
  const { vaultScope, currentFolderId, vaultSearch, vaultFilter, vaultSort, favouriteDocIds } = state;
  return useMemo(() => {
    const folders = tree?.folders ?? [];
    const folderById = indexFolders(folders);
    const pathOf = (folderId: string | null | undefined) => folderPath(folderById, folderId, vaultScope, texts);
    const query = {
      scope: vaultScope,
      currentFolderId,
      search: vaultSearch,
      filter: vaultFilter,
      sort: vaultSort,
      favourites: favouriteDocIds,
    };
    return {
      folderById,
      currentFolder: currentFolderId ? folderById.get(currentFolderId) : undefined,
      folderBreadcrumb: folderChain(folderById, currentFolderId),
      moveFolderChoices: moveFolderChoices(folders, vaultScope, pathOf),
      globalSearch: isGlobalSearch(vaultSearch),
      visibleFolders: visibleFolders(folders, query, pathOf),
      visibleDocuments: visibleDocuments(documents, folderById, query, pathOf),
      folderPath: pathOf,
    };
  }, [documents, tree, texts, vaultScope, currentFolderId, vaultSearch, vaultFilter, vaultSort, favouriteDocIds]);
}
