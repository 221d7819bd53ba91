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

/**
 * The folder tree of one answer, indexed once: each folder by id and by its parent. A folder on a parent cycle counts
 * as a top folder, so every walk up the tree ends. The orders and the lowered names are built at their first use.
 */
export interface FolderIndex {
  readonly folders: readonly DocspaceFolder[];
  get(id: string): DocspaceFolder | undefined;
  has(id: string): boolean;
  /** The parent's id, or null for a top folder (one whose parent is unknown or that sits on a cycle). */
  parentOf(id: string): string | null;
  /** Every folder by name. */
  byName(): readonly DocspaceFolder[];
  /** Every folder in path order: each after its parent, the children of one parent by name. */
  byPath(): readonly DocspaceFolder[];
  lowerName(id: string): string;
}

/** The ids of the folders on a parent cycle: each walk up stops at a folder already met. */
function foldersOnCycles(byId: ReadonlyMap<string, DocspaceFolder>): Set<string> {
  const done = new Set<string>();
  const onCycle = new Set<string>();
  for (const start of byId.keys()) {
    const walk: string[] = [];
    const inWalk = new Set<string>();
    let id: string | null = start;
    while (id !== null && byId.has(id) && !done.has(id) && !inWalk.has(id)) {
      walk.push(id);
      inWalk.add(id);
      id = byId.get(id)?.parent_id ?? null;
    }
    if (id !== null && inWalk.has(id)) for (let at = walk.indexOf(id); at < walk.length; at += 1) onCycle.add(walk[at]);
    for (const seen of walk) done.add(seen);
  }
  return onCycle;
}

function once<T>(make: () => T): () => T {
  let made: { value: T } | null = null;
  return () => (made ??= { value: make() }).value;
}

export function indexFolders(folders: readonly DocspaceFolder[]): FolderIndex {
  const byId = new Map(folders.map((folder) => [folder.id, folder]));
  const onCycle = foldersOnCycles(byId);
  const parentOf = (id: string): string | null => {
    const parent = byId.get(id)?.parent_id ?? null;
    return parent !== null && byId.has(parent) && !onCycle.has(id) ? parent : null;
  };
  const lowered = new Map<string, string>();
  const lowerName = (id: string): string => {
    let name = lowered.get(id);
    if (name === undefined) {
      const folder = byId.get(id);
      name = folder ? folderName(folder).toLowerCase() : "";
      lowered.set(id, name);
    }
    return name;
  };
  const byNameOf = (list: readonly DocspaceFolder[]) =>
    [...list].sort((a, b) => compareNames(folderName(a), folderName(b)));
  const byName = once(() => byNameOf([...byId.values()]));
  const byPath = once(() => {
    const children = new Map<string | null, DocspaceFolder[]>();
    for (const folder of byName()) {
      const parent = parentOf(folder.id);
      const siblings = children.get(parent);
      if (siblings) siblings.push(folder);
      else children.set(parent, [folder]);
    }
    const order: DocspaceFolder[] = [];
    const stack = [...(children.get(null) ?? [])].reverse();
    for (let folder = stack.pop(); folder; folder = stack.pop()) {
      order.push(folder);
      stack.push(...[...(children.get(folder.id) ?? [])].reverse());
    }
    return order;
  });
  return {
    folders,
    get: (id) => byId.get(id),
    has: (id) => byId.has(id),
    parentOf,
    byName,
    byPath,
    lowerName,
  };
}

/** The folders from the top of the tree down to the one named. */
export function folderChain(index: FolderIndex, folderId: string | null | undefined): DocspaceFolder[] {
  const chain: DocspaceFolder[] = [];
  for (let id = folderId ?? null; id !== null; id = index.parentOf(id)) {
    const folder = index.get(id);
    if (!folder) break;
    chain.push(folder);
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

/** The most of a path a screen is given: its start, far more than a row shows, and no more text for the page to lay out. */
const shownPathChars = 500;

/** Display paths by folder id, each made once when first asked for; a very long one is cut, with "…" at the end. */
export function folderPaths(
  index: FolderIndex,
  scope: FolderScope,
  labels: PathLabels,
): (folderId: string | null | undefined) => string {
  const paths = new Map<string | null, string>();
  return (folderId) => {
    const key = folderId ?? null;
    let path = paths.get(key);
    if (path === undefined) {
      path = folderPath(index, key, scope, labels);
      if (path.length > shownPathChars) path = `${path.slice(0, shownPathChars)}…`;
      paths.set(key, path);
    }
    return path;
  };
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

const pathSeparator = " / ";

/**
 * Whether a folder's path holds the (lowered) needle, for every folder at once: a path holds it when its parent's path
 * does, or when its own end does (the folder's name, and as much of the path before it as a match could reach into).
 * Each folder is decided once, walking up only as far as the needle is long.
 */
export function pathMatcher(index: FolderIndex, needle: string): (folderId: string) => boolean {
  const known = new Map<string, boolean>();
  const endHolds = (id: string): boolean => {
    const own = index.lowerName(id);
    const reach = own.length + pathSeparator.length + needle.length;
    let tail = own;
    for (let up = index.parentOf(id); up !== null && tail.length < reach; up = index.parentOf(up)) {
      tail = index.lowerName(up) + pathSeparator + tail;
    }
    return tail.includes(needle);
  };
  return (folderId) => {
    const pending: string[] = [];
    let id: string | null = folderId;
    while (id !== null && index.has(id) && !known.has(id)) {
      pending.push(id);
      id = index.parentOf(id);
    }
    let above = id !== null && known.get(id) === true;
    for (let at = pending.length - 1; at >= 0; at -= 1) {
      above = above || endHolds(pending[at]);
      known.set(pending[at], above);
    }
    return known.get(folderId) ?? false;
  };
}

export function visibleFolders(index: FolderIndex, query: VaultQuery): DocspaceFolder[] {
  const global = isGlobalSearch(query.search);
  if (query.filter !== "all" && !global) return [];
  const needle = query.search.trim().toLowerCase();
  const inPath = global ? pathMatcher(index, needle) : null;
  return index
    .byName()
    .filter(
      (folder) =>
        folderScope(folder) === query.scope &&
        (inPath ? inPath(folder.id) : (folder.parent_id ?? null) === query.currentFolderId),
    );
}

/** The documents of one answer, indexed once: each order and each lowered text is made at its first use. */
export interface DocumentIndex {
  readonly documents: readonly DocumentItem[];
  sorted(sort: VaultSort): readonly DocumentItem[];
  lowered(document: DocumentItem): { name: string; owner: string };
}

function timeOf(document: DocumentItem): number {
  const time = Date.parse(document.updatedAt ?? document.createdAt ?? "");
  return Number.isNaN(time) ? 0 : time;
}

export function indexDocuments(documents: readonly DocumentItem[]): DocumentIndex {
  const times = once(() => new Map(documents.map((document) => [document, timeOf(document)])));
  const comparers: Record<VaultSort, () => (a: DocumentItem, b: DocumentItem) => number> = {
    name_asc: () => (a, b) => compareNames(a.name, b.name),
    size_desc: () => (a, b) => (b.size || 0) - (a.size || 0),
    date_desc: () => {
      const time = times();
      return (a, b) => (time.get(b) ?? 0) - (time.get(a) ?? 0);
    },
  };
  // Array sort is stable: ties keep the order the list arrived in.
  const orders = new Map<VaultSort, readonly DocumentItem[]>();
  const lowered = new Map<DocumentItem, { name: string; owner: string }>();
  return {
    documents,
    sorted(sort) {
      const key = comparers[sort] ? sort : "date_desc";
      let order = orders.get(key);
      if (!order) {
        order = [...documents].sort(comparers[key]());
        orders.set(key, order);
      }
      return order;
    },
    lowered(document) {
      let texts = lowered.get(document);
      if (!texts) {
        texts = { name: document.name.toLowerCase(), owner: document.owner.toLowerCase() };
        lowered.set(document, texts);
      }
      return texts;
    },
  };
}

function passesFilter(document: DocumentItem, filter: VaultFilter, favourites: ReadonlySet<string>): boolean {
  switch (filter) {
    case "favorites":
      return favourites.has(document.id);
    case "shared_with_me":
      return document.sharedWithMe;
    case "shared_by_me":
      return !document.sharedWithMe && (document.sharesCount || 0) > 0;
    default:
      return true;
  }
}

export function visibleDocuments(documents: DocumentIndex, index: FolderIndex, query: VaultQuery): DocumentItem[] {
  const global = isGlobalSearch(query.search);
  const wide = global || query.filter !== "all";
  const needle = query.search.trim().toLowerCase();
  const inPath = needle === "" ? null : pathMatcher(index, needle);
  const favourites = new Set(query.favourites);
  const placed = (document: DocumentItem) => {
    if (documentScope(document, index) !== query.scope) return false;
    if (wide) return true;
    if (query.currentFolderId !== null) return document.folderId === query.currentFolderId;
    return query.scope === "personal" && !(document.folderId && index.has(document.folderId));
  };
  const matches = (document: DocumentItem) => {
    if (!inPath) return true;
    const lowered = documents.lowered(document);
    return (
      lowered.name.includes(needle) ||
      lowered.owner.includes(needle) ||
      (!!document.folderId && inPath(document.folderId))
    );
  };
  const shown = documents
    .sorted(query.sort)
    .filter((document) => placed(document) && passesFilter(document, query.filter, favourites) && matches(document));
  return query.filter === "recent" && !global ? shown.slice(0, recentRows) : shown;
}

/** The folders a document can move to: those of the scope shown, by path. */
export function moveFolderChoices(index: FolderIndex, scope: FolderScope): DocspaceFolder[] {
  return index.byPath().filter((folder) => folderScope(folder) === scope);
}
