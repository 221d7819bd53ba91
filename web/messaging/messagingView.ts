import type { FriendList } from "../requests/contacts";
import type { GroupMessage, MeshGroup } from "../requests/groups";
import type { MessagePage } from "../requests/messagePages";
import type { MeshMessage, MeshPeer } from "../requests/mesh";

/** The polled data the chat tab and its effects read; lists are undefined until their first answer. */
export interface MessagingPolls {
  peers: readonly MeshPeer[] | undefined;
  groups: readonly MeshGroup[] | undefined;
  friends: FriendList;
  peerPage: MessagePage<MeshMessage> | undefined;
  groupPage: MessagePage<GroupMessage> | undefined;
  activeCall: unknown;
}
