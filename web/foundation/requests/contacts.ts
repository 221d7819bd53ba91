// Contacts: the friend list with pending requests, the directory search,
// and requesting, accepting and removing a contact.
import { coreClient } from "../coreClient";
import { listMember } from "./answers";
import { apiPath } from "./paths";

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

export async function fetchFriends(): Promise<FriendList> {
  const answer = (await coreClient.get("/api/friends/list")).data;
  return {
    friends: listMember(answer, "friends"),
    incoming_requests: listMember(answer, "incoming_requests"),
    outgoing_requests: listMember(answer, "outgoing_requests"),
  };
}

export async function searchUsers(text: string): Promise<UserSearchResult[]> {
  const q = text.trim();
  if (q === "") return [];
  return listMember((await coreClient.get("/api/friends/search", { params: { q } })).data, "results");
}

export async function sendFriendRequest(nickname: string): Promise<{ peer_nickname?: string }> {
  return (await coreClient.post("/api/friends/request", { nickname: nickname.trim() })).data;
}

export async function acceptFriendRequest(friendshipId: string): Promise<unknown> {
  return (await coreClient.post(apiPath`/api/friends/${friendshipId}/accept`)).data;
}

/** Removes a contact, rejects an incoming request or cancels an outgoing one. */
export async function removeFriendship(friendshipId: string): Promise<unknown> {
  return (await coreClient.delete(apiPath`/api/friends/${friendshipId}`)).data;
}
