// The folder tree with the organisations, and creating, renaming and deleting
// folders.
import { coreClient } from "../coreClient";
import { listMember, member } from "./answers";
import { apiPath } from "./paths";

export type FolderScope = "personal" | "organization";

export interface DocspaceFolder {
  id: string;
  name: string;
  parent_id?: string | null;
  scope?: FolderScope;
  company_id?: string | null;
}

export interface Company {
  id: string;
  name?: string;
}

export interface DocspaceTree {
  folders: DocspaceFolder[];
  companies: Company[];
  hasOrganization: boolean;
}

/** A folder's scope; a folder without one belongs to the organisation when it names a company. */
export function folderScope(folder: DocspaceFolder): FolderScope {
  return folder.scope ?? (folder.company_id ? "organization" : "personal");
}

/** Both trees at once; without the organisation tree only the personal folders remain. */
export async function fetchDocspaceTree(): Promise<DocspaceTree> {
  const [tree, organisation] = await Promise.all([
    coreClient.get("/api/docspace/tree"),
    coreClient.get("/api/org/tree").catch(() => ({ data: { companies: [] } })),
  ]);
  const companies = listMember<Company>(organisation.data, "companies");
  return { folders: listMember(tree.data, "folders"), companies, hasOrganization: companies.length > 0 };
}

export async function createFolder(
  name: string,
  scope: FolderScope,
  parentId?: string | null,
  companyId?: string | null,
): Promise<DocspaceFolder> {
  const body: Record<string, unknown> = { name, scope, parent_id: parentId || null };
  if (scope !== "organization") body.company_id = null;
  else if (companyId) body.company_id = companyId;
  return member((await coreClient.post("/api/docspace/folders", body)).data, "folder") as DocspaceFolder;
}

export async function renameFolder(folderId: string, name: string): Promise<unknown> {
  return (await coreClient.patch(apiPath`/api/docspace/folders/${folderId}`, { name: name.trim() })).data;
}

export async function deleteFolder(folderId: string): Promise<void> {
  await coreClient.delete(apiPath`/api/docspace/folders/${folderId}`);
}
