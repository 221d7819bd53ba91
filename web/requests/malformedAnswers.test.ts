// Answers of the wrong shape, as a faulty or hostile core service might send them: each request
// function hands over what they can honestly carry, typed, and never a number where a text belongs.
import { generations } from "../foundation/generations";
import { describe, expect, it } from "vitest";
import { fetchMe, login } from "./account";
import { fetchActiveCall, syncCall } from "./calls";
import { fetchFriends, searchUsers } from "./contacts";
import { listDocuments, listShareTargets } from "./documents";
import { fetchDocspaceTree, folderScope } from "./folders";
import { listGroups } from "./groups";
import { listMeshMessages, listMeshPeers } from "./mesh";
import { type StandIn, type TestNode, withStandIn } from "./testing/standIn";

let standIn: StandIn;
let ana: TestNode;

withStandIn(async (started) => {
  standIn = started;
  ana = await started.newNode("ana");
});

const answer = (path: string, body: unknown, method = "get") => standIn.inject({ path, method, status: 200, body });

describe("answers of the wrong shape", () => {
  it("reads contacts' texts that are not texts as absent, a numeric id as its text, and drops what is no record", async () => {
    await answer("/api/friends/list", {
      friends: [{ friendship_id: 7, peer_email: 5, peer_name: "Bea", online_nodes_count: "2" }, "junk", null],
      incoming_requests: [{ peer_nickname: "no-id" }],
      outgoing_requests: "none",
    });
    expect(await fetchFriends(generations.ticket())).toEqual({
      friends: [{ friendship_id: "7", peer_email: undefined, peer_name: "Bea", online_nodes_count: undefined }],
      incoming_requests: [],
      outgoing_requests: [],
    });

    await answer("/api/friends/search", {
      results: [{ id: "u1", nickname: ["bea"], relationship: "enemy", same_org: "yes", online_nodes_count: "3" }],
    });
    expect(await searchUsers(generations.ticket(), "bea")).toEqual([
      expect.objectContaining({
        id: "u1",
        nickname: undefined,
        relationship: undefined,
        same_org: undefined,
        online_nodes_count: 0,
        verified_nodes_count: 0,
      }),
    ]);
  });

  it("keeps peers and groups whose names and counts are wrong, without those values", async () => {
    await answer("/api/mesh/peers", {
      peers: [{ node_id: "p1", name: { first: "x" }, kem_public_key: 9, unread_count: "4", last_message_type: "fax" }],
    });
    expect(await listMeshPeers(generations.ticket(), ana.node.id)).toEqual([
      expect.objectContaining({ node_id: "p1", name: undefined, kem_public_key: "", unread_count: 0 }),
    ]);

    await answer("/api/mesh/groups", {
      groups: [{ id: "g1", creator_node_id: "p1", members: [{ node_id: "p1", name: 3 }, 4] }, { name: "no id" }],
    });
    const groups = await listGroups(generations.ticket(), ana.node.id);
    expect(groups).toHaveLength(1);
    expect(groups[0]).toMatchObject({ id: "g1", unread_count: 0 });
    expect(groups[0].name).toBeUndefined();
    expect(groups[0].members).toEqual([expect.objectContaining({ node_id: "p1", name: undefined })]);
  });

  it("reads a message page's clear members typed, passing the payload through for the crypto vault", async () => {
    await answer("/api/mesh/messages", {
      messages: [
        {
          id: 12,
          sender_node_id: "p1",
          created_at: 5,
          message_type: "video",
          metadata: { filename: 8, is_voice: "true", waveform: "loud", edited: true },
          ciphertext: 99,
        },
        { sender_node_id: "no id" },
      ],
      has_more: "yes",
    });
    const page = await listMeshMessages(generations.ticket(), ana.node.id, "p1", { limit: 2 });
    expect(page.hasMore).toBe(true);
    expect(page.messages).toEqual([
      expect.objectContaining({
        id: "12",
        created_at: "",
        message_type: "chat",
        metadata: expect.objectContaining({
          filename: undefined,
          is_voice: undefined,
          waveform: undefined,
          edited: true,
        }),
        ciphertext: 99,
      }),
    ]);
  });

  it("reads folders without names or with unknown scopes, and documents with wrong sizes", async () => {
    await answer("/api/docspace/tree", {
      folders: [{ id: "f1", scope: "shared", company_id: "c1" }, { id: 2, name: 5, parent_id: 1 }, {}],
    });
    await answer("/api/org/tree", { companies: [{ id: "c1" }, { name: "no id" }] });
    const tree = await fetchDocspaceTree(generations.ticket());
    expect(tree.folders).toEqual([
      { id: "f1", name: undefined, parent_id: undefined, scope: undefined, company_id: "c1" },
      { id: "2", name: undefined, parent_id: "1", scope: undefined, company_id: undefined },
    ]);
    expect(folderScope(tree.folders[0])).toBe("organization");
    expect(tree.companies).toEqual([{ id: "c1", name: undefined }]);

    await answer("/api/documents/list", {
      documents: [{ id: "d1", original_filename: 4, name: "b.pdf", original_size: "big", size: 10, owner_email: {} }],
    });
    expect(await listDocuments(generations.ticket())).toEqual([
      expect.objectContaining({ id: "d1", name: "b.pdf", size: 10, owner: "Vault" }),
    ]);

    await answer("/api/documents/share-targets", {
      targets: [{ node_id: "n1" }, { node_id: "n2", kem_public_key: "k" }],
    });
    expect((await listShareTargets(generations.ticket())).map((target) => target.node_id)).toEqual(["n2"]);
  });

  it("holds no call that is not a call record, and keeps only relayed frames that are frames", async () => {
    for (const call of [{ id: "c1", status: "dialling", caller_node_id: "a", callee_node_id: "b" }, "c1", null]) {
      await answer("/api/mesh/calls/active", { call });
      expect(await fetchActiveCall(generations.ticket(), ana.node.id)).toBeUndefined();
    }
    await answer(
      "/api/mesh/calls/c1/sync",
      {
        status: 3,
        frames: [
          { seq: "1", nonce: "n" },
          { seq: 2, nonce: "n", ciphertext: "c", sender_node_id: "a" },
        ],
      },
      "post",
    );
    expect(await syncCall(generations.ticket(), "c1", ana.node.id, 0)).toEqual({
      status: "",
      frames: [{ seq: 2, nonce: "n", ciphertext: "c", sender_node_id: "a" }],
    });
  });

  it("drops entries whose id could name another resource in a later request", async () => {
    const hostile = [".", "..", "", "a/b", "a\\b", "a?b", "a#b", "a\u0000b", "a\u0085b"];
    await answer("/api/mesh/groups", {
      groups: [...hostile, "%2e%2e", "g1"].map((id) => ({ id, creator_node_id: "p1", members: [] })),
    });
    expect((await listGroups(generations.ticket(), ana.node.id)).map((group) => group.id)).toEqual(["%2e%2e", "g1"]);
    await answer("/api/documents/list", {
      documents: [...hostile.map((id) => ({ id })), { id: "d1", folder_id: ".." }],
    });
    expect(await listDocuments(generations.ticket())).toEqual([
      expect.objectContaining({ id: "d1", folderId: undefined }),
    ]);
  });

  it("keeps a numeric user id as its text at sign-in and in the profile", async () => {
    await answer("/api/auth/me", { id: 42, email: "ana@example.org", role: 1 });
    expect(await fetchMe(generations.ticket())).toMatchObject({ id: "42", email: "ana@example.org", role: undefined });
    await answer("/api/auth/login", { access_token: "t", user: { id: 42, email: ["x"] } }, "post");
    const session = await login(generations.ticket(), "ana-nick", "password");
    expect(session.user).toMatchObject({ id: "42", email: "ana-nick", role: "user" });
  });
});
