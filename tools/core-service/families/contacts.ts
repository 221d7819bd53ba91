// Contacts: the friend list with pending requests, the directory search, and
// requesting, accepting and removing a friendship.
import { HttpError, objectBody, requiredText, type Route } from "../http";
import { type Friendship, fullName, recordsOf, type Records } from "../records";
import type { UserAccount } from "../state";
import { queryText } from "../fields";

const maxSearchResults = 20;

function nodeCounts(records: Records, userId: string) {
  const nodes = records.nodes.where("owner_id = ?", userId);
  return {
    online_nodes_count: nodes.filter((node) => records.isOnline(node)).length,
    verified_nodes_count: nodes.filter((node) => node.trustStatus === "verified").length,
  };
}

function peerOf(records: Records, friendship: Friendship, user: UserAccount) {
  const peerId = friendship.requesterId === user.id ? friendship.addresseeId : friendship.requesterId;
  const peer = records.state.users.get(peerId);
  return {
    friendship_id: friendship.id,
    peer_user_id: peerId,
    peer_name: fullName(peer),
    peer_nickname: peer?.nickname ?? "",
    peer_email: peer?.email ?? "",
    created_at: friendship.createdAt,
  };
}

function friendshipsOf(records: Records, user: UserAccount): Friendship[] {
  return records.friendships
    .where("requester_id = ? OR addressee_id = ?", user.id, user.id)
    .filter(
      (friendship) =>
        records.state.users.has(friendship.requesterId) && records.state.users.has(friendship.addresseeId),
    );
}

function relationship(friendship: Friendship | undefined, user: UserAccount): string {
  if (!friendship) return "none";
  if (friendship.status === "accepted") return "friend";
  return friendship.addresseeId === user.id ? "incoming_pending" : "outgoing_pending";
}

function sharesCompany(records: Records, a: string, b: string): boolean {
  return records.companies.values().some((company) => company.memberIds.has(a) && company.memberIds.has(b));
}

export const contactRoutes: Route[] = [
  {
    method: "GET",
    path: "/api/friends/list",
    auth: true,
    handle: ({ state, user }) => {
      const records = recordsOf(state);
      const all = friendshipsOf(records, user);
      const friends = all
        .filter((friendship) => friendship.status === "accepted")
        .map((friendship) => {
          const peer = peerOf(records, friendship, user);
          return { ...peer, ...nodeCounts(records, peer.peer_user_id) };
        });
      const pending = all.filter((friendship) => friendship.status === "pending");
      return {
        body: {
          friends,
          incoming_requests: pending.filter((f) => f.addresseeId === user.id).map((f) => peerOf(records, f, user)),
          outgoing_requests: pending.filter((f) => f.requesterId === user.id).map((f) => peerOf(records, f, user)),
        },
      };
    },
  },
  {
    method: "GET",
    path: "/api/friends/search",
    auth: true,
    handle: ({ state, user, query }) => {
      const records = recordsOf(state);
      const wanted = queryText(query, "q").trim().replace(/^@/, "").toLowerCase();
      const friendships = friendshipsOf(records, user);
      const results = state.users
        .values()
        .filter((other) => other.id !== user.id)
        .filter((other) =>
          [other.nickname, other.email, fullName(other)].some((text) => text.toLowerCase().includes(wanted)),
        )
        .slice(0, maxSearchResults)
        .map((other) => {
          const friendship = friendships.find((f) => f.requesterId === other.id || f.addresseeId === other.id);
          return {
            user_id: other.id,
            email: other.email,
            nickname: other.nickname,
            full_name: fullName(other),
            relationship: relationship(friendship, user),
            friendship_id: friendship?.id ?? null,
            same_org: sharesCompany(records, user.id, other.id),
            ...nodeCounts(records, other.id),
          };
        });
      return { body: { results } };
    },
  },
  {
    method: "POST",
    path: "/api/friends/request",
    auth: true,
    handle: ({ state, user, body }) => {
      const records = recordsOf(state);
      const wanted = requiredText(objectBody(body), "nickname").trim().replace(/^@/, "");
      const peer = state.findUser(wanted);
      if (!peer) throw new HttpError(404, "Utente non trovato.");
      if (peer.id === user.id) throw new HttpError(400, "Non puoi aggiungere te stesso ai contatti.");
      const existing = friendshipsOf(records, user).find((f) => f.requesterId === peer.id || f.addresseeId === peer.id);
      if (existing) throw new HttpError(409, "Esiste già un contatto o una richiesta con questo utente.");
      const friendship: Friendship = {
        id: records.newId(),
        requesterId: user.id,
        addresseeId: peer.id,
        status: "pending",
        createdAt: records.nextTime(),
      };
      records.friendships.set(friendship.id, friendship);
      return {
        status: 201,
        body: { friendship_id: friendship.id, status: "pending", peer_nickname: peer.nickname },
      };
    },
  },
  {
    method: "POST",
    path: "/api/friends/:id/accept",
    auth: true,
    handle: ({ state, user, params }) => {
      const records = recordsOf(state);
      const friendship = friendshipsOf(records, user).find((f) => f.id === params.id);
      if (!friendship) throw new HttpError(404, "Richiesta di contatto non trovata.");
      if (friendship.addresseeId !== user.id) {
        throw new HttpError(403, "Solo il destinatario può accettare la richiesta.");
      }
      if (friendship.status === "accepted") throw new HttpError(409, "Richiesta già accettata.");
      friendship.status = "accepted";
      records.friendships.set(friendship.id, friendship);
      return { body: { friendship_id: friendship.id, status: "accepted" } };
    },
  },
  {
    method: "DELETE",
    path: "/api/friends/:id",
    auth: true,
    handle: ({ state, user, params }) => {
      const records = recordsOf(state);
      const friendship = friendshipsOf(records, user).find((f) => f.id === params.id);
      if (!friendship) throw new HttpError(404, "Contatto non trovato.");
      records.friendships.delete(friendship.id);
      return { body: { friendship_id: friendship.id, removed: true } };
    },
  },
];
