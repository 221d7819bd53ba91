import { useMemo } from "react";
import type { DocumentItem } from "../requests/documents";
import type { DocspaceFolder, DocspaceTree } from "../requests/folders";
import type { UiTexts } from "../shared/texts";
import type { VaultState } from "./vaultState";
import {
  type FolderIndex,
  folderChain,
  folderPaths,
  indexDocuments,
  indexFolders,
  isGlobalSearch,
  moveFolderChoices,
  visibleDocuments,
  visibleFolders,
} from "./vaultView";

export interface VaultView {
  folderById: FolderIndex;
  currentFolder: DocspaceFolder | undefined;
  folderBreadcrumb: DocspaceFolder[];
  /** The folders a document can move to; made when asked (while the move dialog is open). */
  moveFolderChoices: () => DocspaceFolder[];
  globalSearch: boolean;
  visibleFolders: DocspaceFolder[];
  visibleDocuments: DocumentItem[];
  folderPath: (folderId: string | null | undefined) => string;
}

const noFolders: DocspaceFolder[] = [];

/**
 * The values the vault screens derive from the two polled lists and the view state. Each answer is indexed once; a
 * change of the search, filter, sort or folder only filters what the indexes hold.
 */
export function useVaultView(
  state: VaultState,
  documents: readonly DocumentItem[],
  tree: DocspaceTree | undefined,
  texts: UiTexts,
): VaultView {
  const { vaultScope, currentFolderId, vaultSearch, vaultFilter, vaultSort, favouriteDocIds } = state;
  const folders = tree?.folders ?? noFolders;
  const folderIndex = useMemo(() => indexFolders(folders), [folders]);
  const documentIndex = useMemo(() => indexDocuments(documents), [documents]);
  const pathOf = useMemo(() => folderPaths(folderIndex, vaultScope, texts), [folderIndex, vaultScope, texts]);
  return useMemo(() => {
    const query = {
      scope: vaultScope,
      currentFolderId,
      search: vaultSearch,
      filter: vaultFilter,
      sort: vaultSort,
      favourites: favouriteDocIds,
    };
    return {
      folderById: folderIndex,
      currentFolder: currentFolderId ? folderIndex.get(currentFolderId) : undefined,
      folderBreadcrumb: folderChain(folderIndex, currentFolderId),
      moveFolderChoices: () => moveFolderChoices(folderIndex, vaultScope),
      globalSearch: isGlobalSearch(vaultSearch),
      visibleFolders: visibleFolders(folderIndex, query),
      visibleDocuments: visibleDocuments(documentIndex, folderIndex, query),
      folderPath: pathOf,
    };
  }, [
    folderIndex,
    documentIndex,
    pathOf,
    vaultScope,
    currentFolderId,
    vaultSearch,
    vaultFilter,
    vaultSort,
    favouriteDocIds,
  ]);
}
