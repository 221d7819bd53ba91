import { MessagesSquare } from "lucide-react";
import type { MessagingRoot, MessagingStore } from "./messagingStore";
import type { UiTexts } from "../shared/texts";
import { groupChatKey, peerChatKey } from "./chatListValues";
import { callBusy } from "./callStart";
import { GroupHeader, PeerHeader } from "./ChatHeaders";
import { Composer } from "./Composer";
import { withFileLimit } from "../shared/fileLimit";
import { MessageList } from "./MessageList";
import type { Messaging } from "./useMessaging";

export interface ConversationProps {
  state: MessagingRoot;
  texts: UiTexts;
  update: MessagingStore["update"];
  messaging: Messaging;
}

/** The right column: the open chat's header, its messages and the composer. */
export function Conversation({ state, texts, update, messaging }: ConversationProps) {
  const { actions } = messaging;
  const group = state.selectedGroup;
  const peer = group ? null : state.selectedPeer;
  const nodeId = state.localNode?.id ?? null;
  if (!group && !peer) {
    return (
      <div className="flex flex-1 flex-col items-center justify-center gap-3 p-8 text-center text-sm text-slate-500">
        <MessagesSquare className="h-10 w-10 text-slate-700" aria-hidden="true" />
        <p className="max-w-md">{withFileLimit(texts.selectPeerHint)}</p>
      </div>
    );
  }
  const pinned = new Set(state.pinnedChats);
  const common = { texts, callBusy: callBusy(state), startingCall: state.startingCall };
  return (
    <section className="flex min-w-0 flex-1 flex-col" data-testid="conversation">
      {group ? (
        <GroupHeader
          {...common}
          group={group}
          nodeId={nodeId}
          pinned={pinned.has(groupChatKey(group.id))}
          onTogglePin={() => actions.togglePinnedChat(groupChatKey(group.id))}
          onCall={() => void actions.callGroup(group)}
          onDeleteOrLeave={() => actions.deleteOrLeaveGroupConfirm(group)}
        />
      ) : (
        peer && (
          <PeerHeader
            {...common}
            peer={peer}
            friendByEmail={messaging.friendByEmail}
            pinned={pinned.has(peerChatKey(peer.node_id))}
            onTogglePin={() => actions.togglePinnedChat(peerChatKey(peer.node_id))}
            onCall={() => void actions.callPeer(peer)}
          />
        )
      )}
      <MessageList
        key={group ? groupChatKey(group.id) : peerChatKey(peer?.node_id ?? "")}
        messages={group ? messaging.groupConversation : messaging.peerConversation}
        decryptedTexts={state.decryptedTexts}
        senderNames={messaging.senderNames}
        openingFiles={state.openingFiles}
        language={state.uiLanguage}
        nodeId={nodeId}
        inGroup={group !== null}
        hasMore={group ? messaging.groupHasMore : messaging.peerHasMore}
        loadingOlder={state.loadingOlder}
        texts={texts}
        newest={messaging.newest}
        onLoadOlder={() => void actions.loadOlderMessages()}
        onEdit={actions.startEdit}
        onDelete={(message) => void actions.deleteOwnMessage(message)}
        onOpenFile={(message) => void actions.openAttachment(message)}
      />
      <Composer state={state} texts={texts} update={update} actions={actions} />
    </section>
  );
}
