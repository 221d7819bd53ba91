import { generations } from "../foundation/generations";
import { describe, expect, it } from "vitest";
import {
  createGroup,
  deleteGroupMessage,
  deleteOrLeaveGroup,
  editGroupText,
  fetchGroupMessage,
  openGroupFile,
  type GroupMessage,
  type WholeGroupMessage,
  listGroupMessages,
  listGroups,
  type MeshGroup,
  sendGroupFile,
  sendGroupText,
  sendGroupVoice,
} from "./groups";
import { failure, type StandIn, type TestNode, withStandIn } from "./testing/standIn";
import { cryptoVault } from "../crypto";
import { signerKeysOf } from "../crypto/signatureChecks";

let standIn: StandIn;
let ana: TestNode;
let bea: TestNode;
let cai: TestNode;
let group: MeshGroup;

withStandIn(async (started) => {
  standIn = started;
  bea = await standIn.newNode("bea");
  cai = await standIn.newNode("cai");
  ana = await standIn.newNode("ana");
  await standIn.befriend(ana, bea);
  await standIn.befriend(ana, cai);
  group = await createGroup(generations.ticket(), "  Squadra  ", ana.node.id, [bea.node.id, cai.node.id]);
});

async function readAs(node: TestNode, message: GroupMessage | WholeGroupMessage): Promise<string> {
  standIn.actAs(node);
  return cryptoVault.decryptGroupMeshMessage(message, node.node.id, signerKeysOf(group.members));
}

describe("groups", () => {
  it("creates with the trimmed name and lists the group with every member's keys", async () => {
    const created = (await standIn.log()).find((entry) => entry.path === "/api/mesh/groups" && entry.method === "POST");
    expect(created?.body).toEqual({
      name: "Squadra",
      creator_node_id: ana.node.id,
      member_node_ids: [bea.node.id, cai.node.id],
    });
    expect(group).toMatchObject({ name: "Squadra", creator_node_id: ana.node.id });
    expect(group.members.map((m) => m.node_id).sort()).toEqual([ana.node.id, bea.node.id, cai.node.id].sort());
    standIn.actAs(bea);
    expect((await listGroups(generations.ticket(), bea.node.id)).map((g) => g.id)).toEqual([group.id]);
    expect((await standIn.lastRequest()).query).toEqual({ node_id: bea.node.id });
  });

  it("refuses a member this account cannot reach, and takes a missing `groups` as an empty list", async () => {
    standIn.actAs(bea);
    const error = await failure(createGroup(generations.ticket(), "x", bea.node.id, [cai.node.id]));
    expect(error?.response?.status).toBe(404);
    await standIn.inject({ path: "/api/mesh/groups", method: "GET", status: 200, body: {} });
    expect(await listGroups(generations.ticket(), bea.node.id)).toEqual([]);
  });
});

describe("group messages", () => {
  it("posts the five payload fields with one key copy per member; every member decrypts", async () => {
    const message = await sendGroupText(generations.ticket(), group, ana.node.id, "ciao a tutti");
    const sent = await standIn.lastRequest();
    expect(sent.path).toBe(`/api/mesh/groups/${group.id}/send`);
    expect(Object.keys(sent.body)).toEqual([
      "sender_node_id",
      "message_type",
      "kem_algorithm",
      "content_nonce",
      "ciphertext",
      "recipients",
      "signature",
    ]);
    expect(sent.body.recipients).toHaveLength(3);
    for (const reader of [bea, cai, ana]) expect(await readAs(reader, message)).toBe("ciao a tutti");
  });

  it("counts unread group messages per member and pages them like direct ones", async () => {
    for (let i = 0; i < 3; i += 1) await sendGroupText(generations.ticket(), group, ana.node.id, `n${i}`);
    standIn.actAs(cai);
    expect((await listGroups(generations.ticket(), cai.node.id))[0].unread_count).toBeGreaterThanOrEqual(3);
    const newest = await listGroupMessages(generations.ticket(), group.id, cai.node.id, { limit: 2 });
    expect((await standIn.lastRequest()).query).toEqual({
      node_id: cai.node.id,
      omit_drop_ciphertext: "true",
      limit: "2",
    });
    expect(newest.hasMore).toBe(true);
    const older = await listGroupMessages(generations.ticket(), group.id, cai.node.id, {
      limit: 2,
      before: newest.messages[0].created_at,
    });
    expect(older.messages.map((m) => m.created_at).every((at) => at < newest.messages[0].created_at)).toBe(true);
  });

  it("edits with a new payload and deletes, both for the sender only", async () => {
    const original = await sendGroupText(generations.ticket(), group, ana.node.id, "prima");
    const edited = await editGroupText(generations.ticket(), group, original.id, ana.node.id, "dopo");
    const sent = await standIn.lastRequest();
    expect([sent.method, sent.path]).toEqual(["PUT", `/api/mesh/groups/${group.id}/messages/${original.id}`]);
    expect(Object.keys(sent.body)).toEqual([
      "node_id",
      "sender_node_id",
      "kem_algorithm",
      "content_nonce",
      "ciphertext",
      "recipients",
      "signature",
    ]);
    expect(edited).toMatchObject({ id: original.id, metadata: { edited: true } });
    expect(await readAs(bea, edited)).toBe("dopo");
    expect(
      (await failure(deleteGroupMessage(generations.ticket(), group.id, original.id, bea.node.id)))?.response?.status,
    ).toBe(403);
    standIn.actAs(ana);
    await deleteGroupMessage(generations.ticket(), group.id, original.id, ana.node.id);
    expect((await standIn.lastRequest()).query).toEqual({ node_id: ana.node.id });
    expect(
      (await failure(fetchGroupMessage(generations.ticket(), group.id, original.id, ana.node.id)))?.response?.status,
    ).toBe(404);
  });

  it("sends a file, left out of pages and whole when fetched, and a zero-filled voice note", async () => {
    const file = await sendGroupFile(
      generations.ticket(),
      group,
      ana.node.id,
      new File(["hello"], "a.txt", { type: "text/plain" }),
    );
    expect((await standIn.lastRequest()).body.metadata).toEqual({
      filename: "a.txt",
      mime_type: "text/plain",
      size: 5,
    });
    const listed = (await listGroupMessages(generations.ticket(), group.id, ana.node.id)).messages.find(
      (m) => m.id === file.id,
    );
    expect(listed?.ciphertext).toBeUndefined();
    const whole = await fetchGroupMessage(generations.ticket(), group.id, file.id, ana.node.id);
    expect(JSON.parse(await readAs(cai, whole))).toMatchObject({ filename: "a.txt", base64: "aGVsbG8=" });
    const opened = await openGroupFile(
      generations.ticket(),
      group.id,
      file.id,
      cai.node.id,
      signerKeysOf(group.members),
    );
    expect([opened.filename, opened.mimeType, new TextDecoder().decode(opened.bytes)]).toEqual([
      "a.txt",
      "text/plain",
      "hello",
    ]);
    standIn.actAs(ana);
    const audio = new Uint8Array([1, 2, 3, 4]);
    await sendGroupVoice(generations.ticket(), group, ana.node.id, {
      audioBytes: audio,
      mimeType: "audio/mp4",
      durationSec: 9,
      waveform: [],
    });
    expect((await standIn.lastRequest()).body.metadata.filename).toBe("Messaggio Vocale (0:09).m4a");
    expect([...audio]).toEqual([0, 0, 0, 0]);
  });

  it("lets a member leave and the creator delete; then the group is unknown to them", async () => {
    standIn.actAs(cai);
    expect(await deleteOrLeaveGroup(generations.ticket(), group.id, cai.node.id)).toMatchObject({ left: true });
    expect((await standIn.lastRequest()).query).toEqual({ node_id: cai.node.id });
    expect((await failure(listGroupMessages(generations.ticket(), group.id, cai.node.id)))?.response?.status).toBe(404);
    standIn.actAs(ana);
    expect(await deleteOrLeaveGroup(generations.ticket(), group.id, ana.node.id)).toMatchObject({ deleted: true });
    standIn.actAs(bea);
    expect(await listGroups(generations.ticket(), bea.node.id)).toEqual([]);
  });
});
