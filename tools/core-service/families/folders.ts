// The document folders of each account and of its organisations, and the
// organisation tree.
import { HttpError, objectBody, requiredText, type Route } from "../http";
import { boundedText, invalid } from "../fields";
import { type Company, type Folder, recordsOf, type Records } from "../records";
import type { UserAccount } from "../state";
import { listAnswer } from "../listAnswers";

const maxFolderNameLength = 120;

function companiesOf(records: Records, user: UserAccount): Company[] {
  return records.companies.values().filter((company) => company.memberIds.has(user.id));
}

/** A personal folder of this account or a folder of one of its organisations; others are unknown to it. */
export function accessibleFolder(records: Records, user: UserAccount, id: unknown): Folder {
  if (typeof id !== "string" || id === "") throw invalid("folder_id");
  const folder = records.folders.get(id);
  const visible =
    folder &&
    (folder.scope === "personal"
      ? folder.ownerId === user.id
      : records.companies.get(folder.companyId ?? "")?.memberIds.has(user.id));
  if (!folder || !visible) throw new HttpError(404, "Cartella non trovata.");
  return folder;
}

function folderName(value: unknown): string {
  if (typeof value !== "string") throw invalid("name");
  const name = value.trim();
  if (name === "" || /[/\\]/.test(name)) throw new HttpError(400, "Nome della cartella non valido.");
  return boundedText(name, "name", maxFolderNameLength);
}

function folderOut(folder: Folder) {
  return {
    id: folder.id,
    name: folder.name,
    parent_id: folder.parentId,
    scope: folder.scope,
    company_id: folder.companyId,
    created_at: folder.createdAt,
  };
}

function companyFor(records: Records, user: UserAccount, fields: Record<string, unknown>): string | null {
  if (fields.scope === "personal") {
    if (fields.company_id !== undefined && fields.company_id !== null) throw invalid("company_id");
    return null;
  }
  if (fields.scope !== "organization") throw invalid("scope");
  if (fields.company_id === undefined || fields.company_id === null) {
    const first = companiesOf(records, user)[0];
    if (!first) throw new HttpError(400, "Questo account non appartiene a nessuna organizzazione.");
    return first.id;
  }
  const company = records.companies.get(String(fields.company_id));
  if (!company || !company.memberIds.has(user.id)) throw new HttpError(403, "Non fai parte di questa organizzazione.");
  return company.id;
}

export const folderRoutes: Route[] = [
  {
    method: "GET",
    path: "/api/docspace/tree",
    auth: true,
    handle: ({ state, user, query }) => {
      const records = recordsOf(state);
      const companies = companiesOf(records, user).map((company) => company.id);
      const folders = records.folders.where(
        `(scope = 'personal' AND owner_id = ?) OR (scope = 'organization' AND company_id IN (SELECT value FROM json_each(?)))`,
        user.id,
        JSON.stringify(companies),
      );
      return { body: listAnswer("folders", folders, folderOut, query) };
    },
  },
  {
    method: "GET",
    path: "/api/org/tree",
    auth: true,
    handle: ({ state, user }) => {
      const companies = companiesOf(recordsOf(state), user).map((company) => ({
        id: company.id,
        name: company.name,
        members_count: company.memberIds.size,
      }));
      return { body: { companies } };
    },
  },
  {
    method: "POST",
    path: "/api/docspace/folders",
    auth: true,
    handle: ({ state, user, body }) => {
      const records = recordsOf(state);
      const fields = objectBody(body);
      const name = folderName(requiredText(fields, "name"));
      const companyId = companyFor(records, user, fields);
      const scope = companyId === null ? "personal" : "organization";
      let parentId: string | null = null;
      if (fields.parent_id !== undefined && fields.parent_id !== null) {
        const parent = accessibleFolder(records, user, fields.parent_id);
        if (parent.scope !== scope || parent.companyId !== companyId) {
          throw new HttpError(400, "La cartella superiore appartiene a un altro ambito.");
        }
        parentId = parent.id;
      }
      const folder: Folder = {
        id: records.newId(),
        name,
        parentId,
        scope,
        companyId,
        ownerId: user.id,
        createdAt: records.nextTime(),
      };
      records.folders.set(folder.id, folder);
      return { status: 201, body: { folder: folderOut(folder) } };
    },
  },
  {
    method: "PATCH",
    path: "/api/docspace/folders/:id",
    auth: true,
    handle: ({ state, user, params, body }) => {
      const folder = accessibleFolder(recordsOf(state), user, params.id);
      folder.name = folderName(objectBody(body).name);
      recordsOf(state).folders.set(folder.id, folder);
      return { body: { folder: folderOut(folder) } };
    },
  },
  {
    method: "DELETE",
    path: "/api/docspace/folders/:id",
    auth: true,
    handle: ({ state, user, params }) => {
      const records = recordsOf(state);
      const folder = accessibleFolder(records, user, params.id);
      const hasChildren = records.folders.count("parent_id = ?", folder.id) > 0;
      const hasDocuments = records.documents.count("folder_id = ? AND status != 'deleted'", folder.id) > 0;
      if (hasChildren || hasDocuments) throw new HttpError(409, "La cartella non è vuota.");
      records.folders.delete(folder.id);
      return { body: { id: folder.id, deleted: true } };
    },
  },
];
