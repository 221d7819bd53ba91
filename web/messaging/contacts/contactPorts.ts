import type { Ticket } from "../../foundation/generations";
import type { QueryClient } from "@tanstack/react-query";
import type { CallStart } from "../../requests/calls";
import type { UserSearchResult } from "../../requests/contacts";
import type { MeshPeer } from "../../requests/mesh";
import type { Timers } from "./directorySearch";

/** The polled lists a contact action fetches again, by the first member of their query key. */
export type PolledList = "friends" | "mesh-peers" | "mesh-active-call";

/** The core-service requests of the contacts dialog. */
export interface ContactRequests {
  searchUsers(ticket: Ticket, text: string): Promise<UserSearchResult[]>;
  sendFriendRequest(ticket: Ticket, nickname: string): Promise<{ peer_nickname?: string } | undefined>;
  acceptFriendRequest(ticket: Ticket, friendshipId: string): Promise<unknown>;
  removeFriendship(ticket: Ticket, friendshipId: string): Promise<unknown>;
  startCall(ticket: Ticket, node: string, peer: MeshPeer): Promise<CallStart>;
}

/** What the contact actions reach outside the page state; tests pass fakes. */
export interface ContactPorts extends ContactRequests {
  refetch(list: PolledList): Promise<unknown>;
  writeClipboard(text: string): Promise<void>;
  alert(text: string): void;
  confirm(text: string): boolean;
  timers: Timers;
}

export function contactPorts(
  requests: ContactRequests & Pick<ContactPorts, "alert" | "confirm">,
  queryClient: QueryClient,
): ContactPorts {
  return {
    searchUsers: requests.searchUsers,
    sendFriendRequest: requests.sendFriendRequest,
    acceptFriendRequest: requests.acceptFriendRequest,
    removeFriendship: requests.removeFriendship,
    startCall: requests.startCall,
    alert: requests.alert,
    confirm: requests.confirm,
    refetch: (list) => queryClient.refetchQueries({ queryKey: [list] }),
    writeClipboard: (text) =>
      navigator.clipboard ? navigator.clipboard.writeText(text) : Promise.reject(new Error("no clipboard")),
    timers: {
      setTimeout: (run, delay) => window.setTimeout(run, delay),
      clearTimeout: (id) => window.clearTimeout(id as number),
    },
  };
}
