import { describe, expect, it } from "vitest";
import { type DocumentItem, toDocumentItem } from "../requests/documents";
import type { DocspaceFolder } from "../requests/folders";
import {
  documentScope,
  folderChain,
  folderPath,
  folderPaths,
  indexDocuments,
  indexFolders,
  moveFolderChoices,
  pathMatcher,
  type VaultQuery,
  visibleDocuments,
  visibleFolders,
} from "./vaultView";

const labels = { vaultRootOrg: "Organization Vault", vaultRootPersonal: "Personal Vault" };

const folders: DocspaceFolder[] = [
  { id: "p1", name: "Taxes", parent_id: null, scope: "personal" },
  { id: "p2", name: "2024", parent_id: "p1", scope: "personal" },
  { id: "p3", name: "Report 10", parent_id: null },
  { id: "p4", name: "report 9", parent_id: null },
  { id: "o1", name: "Legal", parent_id: null, company_id: "c1" },
  { id: "o2", name: "Contracts", parent_id: "o1", scope: "organization" },
  // a parent cycle the tree must survive
  { id: "x1", name: "Loop A", parent_id: "x2", scope: "personal" },
  { id: "x2", name: "Loop B", parent_id: "x1", scope: "personal" },
];
const index = indexFolders(folders);

const doc = (id: string, fields: Partial<DocumentItem> = {}): DocumentItem => ({
  ...toDocumentItem({ id, original_filename: `${id}.pdf`, owner_email: "ana@example.org" }),
  ...fields,
});

const documents: DocumentItem[] = [
  doc("root-a", { updatedAt: "2026-01-03T00:00:00Z", size: 10 }),
  doc("root-b", { updatedAt: "2026-01-05T00:00:00Z", size: 30, folderId: "gone" }),
  doc("tax", { folderId: "p2", updatedAt: "2026-01-04T00:00:00Z", size: 20, sharesCount: 2 }),
  doc("legal", { folderId: "o2", updatedAt: "2026-01-01T00:00:00Z", owner: "boss@corp.example" }),
  doc("mine-shared", { sharedWithMe: true, sharesCount: 3, owner: "bea@example.org" }),
];

const query = (fields: Partial<VaultQuery> = {}): VaultQuery => ({
  scope: "personal",
  currentFolderId: null,
  search: "",
  filter: "all",
  sort: "date_desc",
  favourites: [],
  ...fields,
});

const ids = (items: { id: string }[]) => items.map((item) => item.id);

describe("folder paths and scopes", () => {
  it.each([
    ["a nested folder", "p2", "personal", "Taxes / 2024"],
    ["a top folder", "p1", "personal", "Taxes"],
    ["no folder in the personal scope", null, "personal", "Personal Vault"],
    ["an unknown id in the organisation scope", "nope", "organization", "Organization Vault"],
    ["a folder in a parent cycle, which counts as a top folder", "x1", "personal", "Loop A"],
  ] as const)("gives the path of %s", (_, id, scope, path) => {
    expect(folderPath(index, id, scope, labels)).toBe(path);
  });

  it("ends a breadcrumb walk at a cycle", () => {
    expect(ids(folderChain(index, "x2"))).toEqual(["x2"]);
    const below = indexFolders([...folders, { id: "y", name: "Below", parent_id: "x1" }]);
    expect(ids(folderChain(below, "y"))).toEqual(["x1", "y"]);
  });

  it.each([
    ["a document in an organisation folder", doc("d", { folderId: "o2" }), "organization"],
    ["a document in a folder with only a company", doc("d", { folderId: "o1" }), "organization"],
    ["a document in no folder", doc("d"), "personal"],
    ["a document in a folder missing from the tree", doc("d", { folderId: "gone" }), "personal"],
  ])("places %s", (_, document, scope) => {
    expect(documentScope(document, index)).toBe(scope);
  });
});

describe("visible folder cards", () => {
  it.each([
    ["the personal root, by name with digit runs as numbers", query(), ["p4", "p3", "p1"]],
    ["inside a folder", query({ currentFolderId: "p1" }), ["p2"]],
    ["the organisation root", query({ scope: "organization" }), ["o1"]],
    ["a filter without a search", query({ filter: "favorites" }), []],
    ["a search of blanks with a filter", query({ filter: "recent", search: "   " }), []],
    ["a search by path across the tree", query({ search: "taxes" }), ["p2", "p1"]],
    ["a search by name with a filter", query({ search: "REPORT", filter: "shared_by_me" }), ["p4", "p3"]],
  ])("shows %s", (_, q, expected) => {
    expect(ids(visibleFolders(index, q))).toEqual(expected);
  });

  it("searches past a folder the core service sent without a name, and finds it by its path", () => {
    const withNameless = [...folders, { id: "n1", parent_id: "p1" }];
    const nameless = indexFolders(withNameless);
    expect(ids(visibleFolders(nameless, query({ search: "taxes" })))).toEqual(["n1", "p2", "p1"]);
    expect(folderPath(nameless, "n1", "personal", labels)).toBe("Taxes / ");
  });
});

describe("visible document rows", () => {
  it.each([
    ["the personal root, newest first", query(), ["root-b", "root-a", "mine-shared"]],
    ["inside a personal folder", query({ currentFolderId: "p2" }), ["tax"]],
    ["none at the organisation root", query({ scope: "organization" }), []],
    ["organisation documents inside their folder", query({ scope: "organization", currentFolderId: "o2" }), ["legal"]],
    ["organisation documents by a filter", query({ scope: "organization", filter: "recent" }), ["legal"]],
    ["favourites across folders", query({ filter: "favorites", favourites: ["tax", "legal"] }), ["tax"]],
    ["shared with me", query({ filter: "shared_with_me" }), ["mine-shared"]],
    ["shared by me: never a document shared with me or one without shares", query({ filter: "shared_by_me" }), ["tax"]],
    ["a search by owner", query({ search: "BEA@" }), ["mine-shared"]],
    ["a search by folder path", query({ search: "2024" }), ["tax"]],
    ["by name", query({ sort: "name_asc" }), ["mine-shared", "root-a", "root-b"]],
    ["largest first", query({ sort: "size_desc" }), ["root-b", "root-a", "mine-shared"]],
  ])("shows %s", (_, q, expected) => {
    expect(ids(visibleDocuments(indexDocuments(documents), index, q))).toEqual(expected);
  });

  it("keeps the arrival order for ties and orders names with digits by value", () => {
    const named = ["File 10", "file 9", "Fíle 9", "file 2"].map((name, i) => doc(`n${i}`, { name, size: 5 }));
    const namedIndex = indexDocuments(named);
    expect(ids(visibleDocuments(namedIndex, index, query({ sort: "name_asc" })))).toEqual(["n3", "n1", "n2", "n0"]);
    expect(ids(visibleDocuments(namedIndex, index, query({ sort: "size_desc" })))).toEqual(["n0", "n1", "n2", "n3"]);
  });

  it("keeps the first 30 rows for recent, in the chosen order, and every match with a search", () => {
    const many = Array.from({ length: 40 }, (_, i) => doc(`r${String(i).padStart(2, "0")}`, { name: `doc ${i}` }));
    const manyIndex = indexDocuments(many);
    const recent = visibleDocuments(manyIndex, index, query({ filter: "recent", sort: "name_asc" }));
    expect(recent).toHaveLength(30);
    expect(recent[0].name).toBe("doc 0");
    expect(recent[29].name).toBe("doc 29");
    expect(visibleDocuments(manyIndex, index, query({ filter: "recent", search: "doc" }))).toHaveLength(40);
  });
});

describe("move choices", () => {
  it("lists the folders of the scope by path: each after its parent, siblings by name", () => {
    expect(ids(moveFolderChoices(index, "organization"))).toEqual(["o1", "o2"]);
    const tree = indexFolders([
      { id: "b", name: "B" },
      { id: "a2", name: "Zeta", parent_id: "a" },
      { id: "a", name: "A" },
      { id: "a1", name: "Alpha", parent_id: "a" },
    ]);
    expect(ids(moveFolderChoices(tree, "personal"))).toEqual(["a", "a1", "a2", "b"]);
  });
});

describe("a folder chain thousands deep", () => {
  const depth = 4000;
  const chain = indexFolders(
    Array.from({ length: depth }, (_, i) => ({ id: `c${i}`, name: `level ${i}`, parent_id: i ? `c${i - 1}` : null })),
  );

  it("is searched by path, also across the separator, and gives its moves in path order", () => {
    const last = `c${depth - 1}`;
    expect(pathMatcher(chain, "level 0 / level 1 /")(last)).toBe(true);
    expect(pathMatcher(chain, `level ${depth - 2} / level ${depth - 1}`)(last)).toBe(true);
    expect(pathMatcher(chain, `level ${depth - 1} / `)(last)).toBe(false);
    expect(ids(visibleFolders(chain, query({ search: `level ${depth - 1}` })))).toEqual([last]);
    expect(visibleFolders(chain, query({ search: "level 0" }))).toHaveLength(depth);
    expect(ids(moveFolderChoices(chain, "personal"))).toEqual(Array.from({ length: depth }, (_, i) => `c${i}`));
    expect(folderPath(chain, last, "personal", labels).split(" / ")).toHaveLength(depth);
    const shown = folderPaths(chain, "personal", labels)(last);
    expect(shown.startsWith("level 0 / level 1 / ")).toBe(true);
    expect(shown.endsWith("…")).toBe(true);
    expect(shown.length).toBeLessThan(1000);
  });
});
