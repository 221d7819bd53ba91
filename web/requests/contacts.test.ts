import { generations } from "../foundation/generations";
import { describe, expect, it } from "vitest";
import { acceptFriendRequest, fetchFriends, removeFriendship, searchUsers, sendFriendRequest } from "./contacts";
import { failure, type StandIn, type TestNode, withStandIn } from "./testing/standIn";

let standIn: StandIn;
let ana: TestNode;
let bea: TestNode;

withStandIn(async (started) => {
  standIn = started;
  bea = await standIn.newNode("bea");
  ana = await standIn.newNode("ana");
});

describe("contacts", () => {
  it("sends nothing for a search of blanks and trims a real one", async () => {
    await standIn.clearLog();
    expect(await searchUsers(generations.ticket(), "   ")).toEqual([]);
    expect(await standIn.log()).toEqual([]);
    const results = await searchUsers(generations.ticket(), `  ${bea.nickname} `);
    expect((await standIn.lastRequest()).query).toEqual({ q: bea.nickname });
    expect(results).toEqual([expect.objectContaining({ nickname: bea.nickname, relationship: "none" })]);
  });

  it("gives three empty lists for an answer without them", async () => {
    await standIn.inject({ path: "/api/friends/list", status: 200, body: {} });
    expect(await fetchFriends(generations.ticket())).toEqual({
      friends: [],
      incoming_requests: [],
      outgoing_requests: [],
    });
  });

  it("requests, accepts and removes a friendship through its percent-encoded id", async () => {
    const asked = await sendFriendRequest(generations.ticket(), ` @${bea.nickname} `);
    expect((await standIn.lastRequest()).body).toEqual({ nickname: `@${bea.nickname}` });
    expect(asked.peer_nickname).toBe(bea.nickname);
    expect((await fetchFriends(generations.ticket())).outgoing_requests).toEqual([
      expect.objectContaining({ peer_nickname: bea.nickname }),
    ]);
    const id = (await fetchFriends(generations.ticket())).outgoing_requests[0].friendship_id;

    const ownAccept = await failure(acceptFriendRequest(generations.ticket(), id));
    expect(ownAccept?.response?.status).toBe(403);

    standIn.actAs(bea);
    expect((await searchUsers(generations.ticket(), ana.nickname))[0]).toMatchObject({
      relationship: "incoming_pending",
      friendship_id: id,
    });
    await acceptFriendRequest(generations.ticket(), id);
    const accepted = await standIn.lastRequest();
    expect([accepted.method, accepted.path]).toEqual(["POST", `/api/friends/${encodeURIComponent(id)}/accept`]);
    expect((await fetchFriends(generations.ticket())).friends).toEqual([
      expect.objectContaining({
        friendship_id: id,
        peer_email: ana.email,
        online_nodes_count: 1,
        verified_nodes_count: 1,
      }),
    ]);
    await removeFriendship(generations.ticket(), id);
    expect((await fetchFriends(generations.ticket())).friends).toEqual([]);
    const gone = await failure(removeFriendship(generations.ticket(), id));
    expect([gone?.response?.status, gone?.response?.data.detail]).toEqual([404, "Contatto non trovato."]);
  });

  it.each([
    ["an unknown nickname", () => "nobody-here", 404],
    ["oneself", () => ana.nickname, 400],
  ])("hands over the refusal of a request to %s", async (_case, nickname, status) => {
    standIn.actAs(ana);
    const error = await failure(sendFriendRequest(generations.ticket(), nickname()));
    expect(error?.response?.status).toBe(status);
  });

  it("never lets an id add a path segment: such an id is refused before any request", async () => {
    const before = await standIn.lastRequest();
    await expect(removeFriendship(generations.ticket(), "../../auth/account")).rejects.toThrow(
      "The id cannot stand in a request path",
    );
    expect(await standIn.lastRequest()).toEqual(before);
  });
});
