import type { SharedState } from "../shared/sharedState";
import type { Store } from "../shared/store";
import type { DocumentItem, DocumentShare, ShareTarget } from "../requests/documents";
import type { FolderScope } from "../requests/folders";
import type { VaultFilter, VaultSort } from "./vaultView";

export interface RenameTarget {
  kind: "doc" | "folder";
  id: string;
}

/** The vault's view state and dialogs; it lives in the root so a tab switch keeps it. */
export interface VaultState {
  vaultScope: FolderScope;
  currentFolderId: string | null;
  vaultSearch: string;
  vaultFilter: VaultFilter;
  vaultSort: VaultSort;
  favouriteDocIds: readonly string[];
  newFolderOpen: boolean;
  newFolderName: string;
  renameTarget: RenameTarget | null;
  renameValue: string;
  renameBusy: boolean;
  openingDocId: string | null;
  /** How much of the document being opened was read, in whole percent; null while unknown. */
  openingDocPercent: number | null;
  exportingDocId: string | null;
  vaultUploading: boolean;
  /** How much of the batch being uploaded was sent, in whole percent; null while unknown. */
  vaultUploadPercent: number | null;
  moveTarget: DocumentItem | null;
  moveBusy: boolean;
  detailsDocument: DocumentItem | null;
  shaCopied: boolean;
  docShaById: ReadonlyMap<string, string>;
  shareDocumentTarget: DocumentItem | null;
  shareTargets: readonly ShareTarget[];
  documentShares: readonly DocumentShare[];
  shareTogglingNodeId: string | null;
}

export function initialVaultState(favouriteDocIds: readonly string[]): VaultState {
  return {
    vaultScope: "personal",
    currentFolderId: null,
    vaultSearch: "",
    vaultFilter: "all",
    vaultSort: "date_desc",
    favouriteDocIds,
    newFolderOpen: false,
    newFolderName: "",
    renameTarget: null,
    renameValue: "",
    renameBusy: false,
    openingDocId: null,
    openingDocPercent: null,
    exportingDocId: null,
    vaultUploading: false,
    vaultUploadPercent: null,
    moveTarget: null,
    moveBusy: false,
    detailsDocument: null,
    shaCopied: false,
    docShaById: new Map(),
    shareDocumentTarget: null,
    shareTargets: [],
    documentShares: [],
    shareTogglingNodeId: null,
  };
}

// What a lock empties: the dialogs, the share lists, the markers of the uploads, openings and exports it ended (their
// work no longer writes), and the digests of decrypted files.
const lockWiped = [
  "vaultUploading",
  "vaultUploadPercent",
  "newFolderOpen",
  "newFolderName",
  "renameTarget",
  "renameValue",
  "renameBusy",
  "openingDocId",
  "openingDocPercent",
  "exportingDocId",
  "moveTarget",
  "moveBusy",
  "detailsDocument",
  "shareDocumentTarget",
  "shareTargets",
  "documentShares",
  "shareTogglingNodeId",
  "docShaById",
] as const satisfies readonly (keyof VaultState)[];

/** The lock's part of the vault: its initial values for the keys above. */
export function vaultLockWipe(): Partial<VaultState> {
  const initial = initialVaultState([]);
  return Object.fromEntries(lockWiped.map((key) => [key, initial[key]]));
}

/** What the end of a session empties: all of the account's vault view; the favourites stay with the computer. */
export function vaultSessionWipe(): Partial<VaultState> {
  const wiped: Partial<VaultState> = initialVaultState([]);
  delete wiped.favouriteDocIds;
  return wiped;
}

/** What the vault screens read and write of the root state. */
export type VaultRoot = SharedState & VaultState;
export type VaultStore = Store<VaultRoot>;
