// The folder tree with the organisations, and creating, renaming and deleting
// folders.
import * as v from "valibot";
import { coreClient } from "../foundation/coreClient";
import { otherwise, type Ticket } from "../foundation/generations";
import { apiPath } from "./paths";
import { entriesOfPages, listAnswerText, listCaps, listPageTexts, shapedOnce } from "./polledLists";
import { id, idOrNone, listIn, nameText, oneOf, recordIn, type Shape } from "../foundation/http/shapes";

export type FolderScope = "personal" | "organization";

export interface DocspaceFolder {
  id: string;
  name?: string;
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

const folderShape: Shape<DocspaceFolder> = v.looseObject({
  id,
  name: nameText,
  parent_id: idOrNone,
  scope: oneOf(["personal", "organization"]),
  company_id: idOrNone,
});

const companyShape: Shape<Company> = v.looseObject({ id, name: nameText });

/** A folder's scope; a folder without one belongs to the organisation when it names a company. */
export function folderScope(folder: DocspaceFolder): FolderScope {
  return folder.scope ?? (folder.company_id ? "organization" : "personal");
}

/** Both trees at once; without the organisation tree only the personal folders remain. */
export async function fetchDocspaceTree(ticket: Ticket, previous?: DocspaceTree): Promise<DocspaceTree> {
  const [treePages, organisation] = await Promise.all([
    listPageTexts(ticket, "/api/docspace/tree", listCaps.folders),
    // without an organisation tree, one without companies
    otherwise(listAnswerText(ticket, "/api/org/tree", listCaps.folders), () => '{"companies":[]}'),
  ]);
  return shapedOnce([organisation, ...treePages], previous, (organisationData, ...treeData) => {
    const companies = listIn(organisationData, "companies", companyShape);
    const folders = entriesOfPages(treeData, (page) => listIn(page, "folders", folderShape));
    return { folders, companies, hasOrganization: companies.length > 0 };
  });
}

export async function createFolder(
  ticket: Ticket,
  name: string,
  scope: FolderScope,
  parentId?: string | null,
  companyId?: string | null,
): Promise<DocspaceFolder> {
  const body: Record<string, unknown> = { name, scope, parent_id: parentId || null };
  if (scope !== "organization") body.company_id = null;
  else if (companyId) body.company_id = companyId;
  return recordIn(
    (await coreClient.post("/api/docspace/folders", body, { kvTicket: ticket })).data,
    "folder",
    folderShape,
  ) as DocspaceFolder;
}

export async function renameFolder(ticket: Ticket, folderId: string, name: string): Promise<unknown> {
  return (
    await coreClient.patch(apiPath`/api/docspace/folders/${folderId}`, { name: name.trim() }, { kvTicket: ticket })
  ).data;
}

export async function deleteFolder(ticket: Ticket, folderId: string): Promise<void> {
  await coreClient.delete(apiPath`/api/docspace/folders/${folderId}`, { kvTicket: ticket });
}
