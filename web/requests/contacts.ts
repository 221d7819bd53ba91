// Contacts: the friend list with pending requests, the directory search,
// and requesting, accepting and removing a contact.
import * as v from "valibot";
import { coreClient } from "../foundation/coreClient";
import type { Ticket } from "../foundation/generations";
import { apiPath } from "./paths";
import { listAnswerText, listCaps, shapedOnce } from "./polledLists";
import {
  count,
  flag,
  id,
  listIn,
  nameText,
  number,
  oneOf,
  optionalId,
  recordOf,
  type Shape,
} from "../foundation/http/shapes";

export interface Friend {
  friendship_id: string;
  peer_name?: string;
  peer_nickname?: string;
  peer_email?: string;
  online_nodes_count?: number;
  verified_nodes_count?: number;
}

export interface FriendRequest {
  friendship_id: string;
  peer_name?: string;
  peer_nickname?: string;
  peer_email?: string;
}

export interface FriendList {
  friends: Friend[];
  incoming_requests: FriendRequest[];
  outgoing_requests: FriendRequest[];
}

export interface UserSearchResult {
  user_id?: string;
  id?: string;
  email?: string;
  nickname?: string;
  full_name?: string;
  name?: string;
  relationship?: "friend" | "incoming_pending" | "outgoing_pending" | "none";
  friendship_id?: string;
  same_org?: boolean;
  verified_nodes_count?: number;
  online_nodes_count?: number;
}

const requestFields = { friendship_id: id, peer_name: nameText, peer_nickname: nameText, peer_email: nameText };

// A contact's counts stay absent when not given: the list then counts the contact's nodes instead.
const friendShape: Shape<Friend> = v.looseObject({
  ...requestFields,
  online_nodes_count: number,
  verified_nodes_count: number,
});

const friendRequestShape: Shape<FriendRequest> = v.looseObject(requestFields);

const searchResultShape: Shape<UserSearchResult> = v.looseObject({
  user_id: optionalId,
  id: optionalId,
  email: nameText,
  nickname: nameText,
  full_name: nameText,
  name: nameText,
  relationship: oneOf(["friend", "incoming_pending", "outgoing_pending", "none"]),
  friendship_id: optionalId,
  same_org: flag,
  verified_nodes_count: count,
  online_nodes_count: count,
});

const friendRequestAnswer: Shape<{ peer_nickname?: string }> = v.looseObject({ peer_nickname: nameText });

export async function fetchFriends(ticket: Ticket, previous?: FriendList): Promise<FriendList> {
  const text = await listAnswerText(ticket, "/api/friends/list", listCaps.contacts);
  return shapedOnce([text], previous, (answer) => ({
    friends: listIn(answer, "friends", friendShape),
    incoming_requests: listIn(answer, "incoming_requests", friendRequestShape),
    outgoing_requests: listIn(answer, "outgoing_requests", friendRequestShape),
  }));
}

export async function searchUsers(ticket: Ticket, text: string): Promise<UserSearchResult[]> {
  const q = text.trim();
  if (q === "") return [];
  return listIn(
    (await coreClient.get("/api/friends/search", { params: { q }, kvTicket: ticket })).data,
    "results",
    searchResultShape,
  );
}

export async function sendFriendRequest(ticket: Ticket, nickname: string): Promise<{ peer_nickname?: string }> {
  const answer = (await coreClient.post("/api/friends/request", { nickname: nickname.trim() }, { kvTicket: ticket }))
    .data;
  return recordOf(friendRequestAnswer, answer) ?? {};
}

export async function acceptFriendRequest(ticket: Ticket, friendshipId: string): Promise<unknown> {
  return (await coreClient.post(apiPath`/api/friends/${friendshipId}/accept`, undefined, { kvTicket: ticket })).data;
}

/** Removes a contact, rejects an incoming request or cancels an outgoing one. */
export async function removeFriendship(ticket: Ticket, friendshipId: string): Promise<unknown> {
  return (await coreClient.delete(apiPath`/api/friends/${friendshipId}`, { kvTicket: ticket })).data;
}
