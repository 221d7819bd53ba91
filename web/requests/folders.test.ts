import { generations } from "../foundation/generations";
import { describe, expect, it } from "vitest";
import { uploadDocument } from "./documents";
import { createFolder, deleteFolder, fetchDocspaceTree, folderScope, renameFolder } from "./folders";
import { failure, type StandIn, type TestNode, withStandIn } from "./testing/standIn";

let standIn: StandIn;
let ana: TestNode;
let companyId: string;

withStandIn(async (started) => {
  standIn = started;
  ana = await standIn.newNode("ana");
  companyId = (await standIn.api.call("POST", "/__test/company", { name: "Kestra Srl", emails: [ana.email] })).body.id;
});

describe("folder tree", () => {
  it("asks both trees and reports the organisation", async () => {
    const folder = await createFolder(generations.ticket(), "Bilanci", "organization", null, companyId);
    await standIn.clearLog();
    const tree = await fetchDocspaceTree(generations.ticket());
    expect((await standIn.log()).map((entry) => entry.path).sort()).toEqual(["/api/docspace/tree", "/api/org/tree"]);
    expect(tree.hasOrganization).toBe(true);
    expect(tree.companies).toEqual([expect.objectContaining({ id: companyId, name: "Kestra Srl" })]);
    expect(tree.folders).toContainEqual(
      expect.objectContaining({ id: folder.id, scope: "organization", company_id: companyId }),
    );
  });

  it("keeps the personal folders when the organisation tree fails with 403", async () => {
    await createFolder(generations.ticket(), "Privato", "personal");
    await standIn.inject({ path: "/api/org/tree", status: 403 });
    const tree = await fetchDocspaceTree(generations.ticket());
    expect([tree.companies, tree.hasOrganization]).toEqual([[], false]);
    expect(tree.folders.some((folder) => folder.name === "Privato")).toBe(true);
  });

  it("fails with the folder tree's own error", async () => {
    await standIn.inject({ path: "/api/docspace/tree", status: 500 });
    expect((await failure(fetchDocspaceTree(generations.ticket())))?.response?.status).toBe(500);
  });

  it.each([
    [{ scope: "personal" as const }, "personal"],
    [{ company_id: "c1" }, "organization"],
    [{}, "personal"],
  ])("takes the scope of %j as %s", (folder, scope) => {
    expect(folderScope({ id: "f", name: "n", ...folder })).toBe(scope);
  });
});

describe("folders", () => {
  it.each([
    [
      "personal, with a company id given",
      ["P1", "personal", "", "c-any"],
      { name: "P1", scope: "personal", parent_id: null, company_id: null },
    ],
    [
      "organisation, with its company",
      ["O1", "organization", undefined, "COMPANY"],
      { name: "O1", scope: "organization", parent_id: null, company_id: "COMPANY" },
    ],
    [
      "organisation, without a company id",
      ["O2", "organization", null, undefined],
      { name: "O2", scope: "organization", parent_id: null },
    ],
  ] as const)("creates %s", async (_case, [name, scope, parent, company], body) => {
    const folder = await createFolder(
      generations.ticket(),
      name,
      scope,
      parent,
      company === "COMPANY" ? companyId : company,
    );
    const sent = await standIn.lastRequest();
    expect(sent.body).toEqual(company === "COMPANY" ? { ...body, company_id: companyId } : body);
    expect(folder).toMatchObject({ name, scope });
  });

  it("creates a subfolder, renames it trimmed, and deletes only empty folders", async () => {
    const parent = await createFolder(generations.ticket(), "Padre", "personal");
    const child = await createFolder(generations.ticket(), "Figlio", "personal", parent.id);
    expect((await standIn.lastRequest()).body.parent_id).toBe(parent.id);
    await renameFolder(generations.ticket(), child.id, "  Figlia  ");
    expect((await standIn.lastRequest()).body).toEqual({ name: "Figlia" });
    const busy = await failure(deleteFolder(generations.ticket(), parent.id));
    expect([busy?.response?.status, busy?.response?.data.detail]).toEqual([409, "La cartella non è vuota."]);
    await uploadDocument(generations.ticket(), ana.node.id, new File(["x"], "x.txt"), child.id);
    expect((await failure(deleteFolder(generations.ticket(), child.id)))?.response?.status).toBe(409);
    const empty = await createFolder(generations.ticket(), "Vuota", "personal", parent.id);
    await deleteFolder(generations.ticket(), empty.id);
    const sent = await standIn.lastRequest();
    expect([sent.method, sent.path, sent.status]).toEqual(["DELETE", `/api/docspace/folders/${empty.id}`, 200]);
    expect((await fetchDocspaceTree(generations.ticket())).folders.some((folder) => folder.id === empty.id)).toBe(
      false,
    );
  });

  it.each([
    ["an unknown scope", () => createFolder(generations.ticket(), "X", "team" as never), 400],
    ["an empty name", () => createFolder(generations.ticket(), "   ", "personal"), 400],
    ["another organisation", () => createFolder(generations.ticket(), "X", "organization", null, "not-mine"), 403],
    ["an unknown folder", () => renameFolder(generations.ticket(), "nope", "X"), 404],
  ])("passes the refusal of %s through", async (_case, call, status) => {
    const error = await failure(call());
    expect(error?.response?.status).toBe(status);
    expect(error?.response?.data.detail).toBeTruthy();
  });
});
