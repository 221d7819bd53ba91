import type { ContactRequests } from "../contacts/contactPorts";
import type { GroupRequests } from "../groups/submitNewGroup";

/** Contact and group requests that succeed with empty answers; starting a call or a group fails. */
export function fakeDialogRequests(): ContactRequests &
  GroupRequests & { alert(text: string): void; confirm(text: string): boolean } {
  return {
    searchUsers: () => Promise.resolve([]),
    sendFriendRequest: () => Promise.resolve({}),
    acceptFriendRequest: () => Promise.resolve({}),
    removeFriendship: () => Promise.resolve({}),
    startCall: () => Promise.reject(new Error("no service")),
    createGroup: () => Promise.reject(new Error("no service")),
    alert: () => undefined,
    confirm: () => true,
  };
}
