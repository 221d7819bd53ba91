import type { DocumentItem } from "../requests/documents";
import { type DocspaceFolder, type FolderScope, folderScope } from "../requests/folders";

export type VaultFilter = "all" | "favorites" | "shared_with_me" | "shared_by_me" | "recent";
export type VaultSort = "date_desc" | "name_asc" | "size_desc";

export const vaultFilters: readonly VaultFilter[] = ["all", "favorites", "shared_with_me", "shared_by_me", "recent"];
export const vaultSorts: readonly VaultSort[] = ["date_desc", "name_asc", "size_desc"];

const recentRows = 30;

// Case and accents ignored, digit runs compared as numbers: "Report 9" before "report 10".
const nameCollator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });
export const compareNames = (a: string, b: string): number => nameCollator.compare(a, b);

export type FolderIndex = ReadonlyMap<string, DocspaceFolder>;

export function indexFolders(folders: readonly DocspaceFolder[]): FolderIndex {
  return new Map(folders.map((folder) => [folder.id, folder]));
}

/** The folders from the top of the tree down to the one named; a parent cycle or a missing parent ends the walk. */
export function folderChain(index: FolderIndex, folderId: string | null | undefined): DocspaceFolder[] {
  const chain: DocspaceFolder[] = [];
  const seen = new Set<string>();
  let id = folderId ?? null;
  while (id !== null && !seen.has(id)) {
    const folder = index.get(id);
    if (!folder) break;
    seen.add(id);
    chain.push(folder);
    id = folder.parent_id ?? null;
  }
  return chain.reverse();
}

export interface PathLabels {
  vaultRootOrg: string;
  vaultRootPersonal: string;
}

/** A folder's name as shown; one the core service sent without a name shows none. */
export const folderName = (folder: DocspaceFolder): string => folder.name ?? "";

/** A folder's display path, or the root label of the scope when the id names no folder. */
export function folderPath(
  index: FolderIndex,
  folderId: string | null | undefined,
  scope: FolderScope,
  labels: PathLabels,
): string {
  const chain = folderChain(index, folderId);
  if (chain.length === 0) return scope === "organization" ? labels.vaultRootOrg : labels.vaultRootPersonal;
  return chain.map(folderName).join(" / ");
}

/** A document belongs to its folder's scope; one filed nowhere known is personal. */
export function documentScope(document: DocumentItem, index: FolderIndex): FolderScope {
  const folder = document.folderId ? index.get(document.folderId) : undefined;
  return folder ? folderScope(folder) : "personal";
}

export interface VaultQuery {
  scope: FolderScope;
  currentFolderId: string | null;
  search: string;
  filter: VaultFilter;
  sort: VaultSort;
  favourites: readonly string[];
}

export const isGlobalSearch = (search: string): boolean => search.trim() !== "";

export function visibleFolders(
  folders: readonly DocspaceFolder[],
  query: VaultQuery,
  pathOf: (folderId: string) => string,
): DocspaceFolder[] {
  const global = isGlobalSearch(query.search);
  if (query.filter !== "all" && !global) return [];
  const needle = query.search.trim().toLowerCase();
  return folders
    .filter((folder) => folderScope(folder) === query.scope)
    .filter((folder) =>
      global
        ? folderName(folder).toLowerCase().includes(needle) || pathOf(folder.id).toLowerCase().includes(needle)
        : (folder.parent_id ?? null) === query.currentFolderId,
    )
    .sort((a, b) => compareNames(folderName(a), folderName(b)));
}

function timeOf(document: DocumentItem): number {
  const time = Date.parse(document.updatedAt ?? document.createdAt ?? "");
  return Number.isNaN(time) ? 0 : time;
}

const sorters: Record<VaultSort, (a: DocumentItem, b: DocumentItem) => number> = {
  name_asc: (a, b) => compareNames(a.name, b.name),
  size_desc: (a, b) => (b.size || 0) - (a.size || 0),
  date_desc: (a, b) => timeOf(b) - timeOf(a),
};

function passesFilter(document: DocumentItem, filter: VaultFilter, favourites: readonly string[]): boolean {
  switch (filter) {
    case "favorites":
      return favourites.includes(document.id);
    case "shared_with_me":
      return document.sharedWithMe;
    case "shared_by_me":
      return !document.sharedWithMe && (document.sharesCount || 0) > 0;
    default:
      return true;
  }
}

export function visibleDocuments(
  documents: readonly DocumentItem[],
  index: FolderIndex,
  query: VaultQuery,
  pathOf: (folderId: string) => string,
): DocumentItem[] {
  const global = isGlobalSearch(query.search);
  const wide = global || query.filter !== "all";
  const needle = query.search.trim().toLowerCase();
  const placed = documents.filter((document) => {
    if (documentScope(document, index) !== query.scope) return false;
    if (wide) return true;
    if (query.currentFolderId !== null) return document.folderId === query.currentFolderId;
    return query.scope === "personal" && !(document.folderId && index.has(document.folderId));
  });
  const matching = placed.filter(
    (document) =>
      passesFilter(document, query.filter, query.favourites) &&
      (needle === "" ||
        document.name.toLowerCase().includes(needle) ||
        document.owner.toLowerCase().includes(needle) ||
        (!!document.folderId && pathOf(document.folderId).toLowerCase().includes(needle))),
  );
  // Array sort is stable: ties keep the order the list arrived in.
  const sorted = matching.sort(sorters[query.sort] ?? sorters.date_desc);
  return query.filter === "recent" && !global ? sorted.slice(0, recentRows) : sorted;
}

/** The folders a document can move to: those of the scope shown, by path. */
export function moveFolderChoices(
  folders: readonly DocspaceFolder[],
  scope: FolderScope,
  pathOf: (folderId: string) => string,
): DocspaceFolder[] {
  return folders
    .filter((folder) => folderScope(folder) === scope)
    .sort((a, b) => compareNames(pathOf(a.id), pathOf(b.id)));
}
