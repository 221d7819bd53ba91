import { Search, UserPlus, Users, X } from "lucide-react";
import type { FriendList } from "../requests/contacts";
import type { MeshGroup } from "../requests/groups";
import type { MeshPeer } from "../requests/mesh";
import type { MessagingRoot, MessagingStore } from "./messagingStore";
import type { UiTexts } from "../shared/texts";
import { cx } from "../shared/ui";
import { WindowedList } from "../shared/WindowedList";
import { groupChatKey, peerChatKey } from "./chatListValues";
import { GroupEntry, PeerEntry } from "./ChatListEntries";
import { newGroupOpening } from "./groups/newGroupState";
import type { ChatFilter } from "./messagingState";
import type { Messaging } from "./useMessaging";

const entryHeight = 64;
const entryGap = 4;
const groupKey = (group: MeshGroup) => group.id;
const peerKey = (peer: MeshPeer) => peer.node_id;

const sectionHeading = "px-3 pt-3 pb-1 text-[10px] font-semibold tracking-[0.18em] text-slate-500 uppercase";

function FilterChips({ state, texts, unreadTotal, update }: ChatListProps & { unreadTotal: number }) {
  const chips: [ChatFilter, string][] = [
    ["all", texts.chatFilterAll],
    ["unread", unreadTotal > 0 ? `${texts.chatFilterUnread} (${unreadTotal})` : texts.chatFilterUnread],
    ["online", texts.chatFilterOnline],
    ["groups", texts.chatFilterGroups],
  ];
  return (
    <div className="flex flex-wrap gap-1.5 px-3 pb-2">
      {chips.map(([filter, label]) => (
        <button
          key={filter}
          type="button"
          aria-pressed={state.chatFilter === filter}
          data-testid={`chat-filter-${filter}`}
          onClick={() => update({ chatFilter: filter })}
          className={cx(
            "rounded-full px-3 py-1 text-xs font-medium transition",
            state.chatFilter === filter
              ? "bg-violet-500/25 text-violet-100 ring-1 ring-violet-400/50"
              : "bg-slate-800/60 text-slate-400 hover:text-slate-200",
          )}
        >
          {label}
        </button>
      ))}
    </div>
  );
}

export interface ChatListProps {
  state: MessagingRoot;
  texts: UiTexts;
  update: MessagingStore["update"];
  messaging: Messaging;
  friendData: FriendList;
}

/** The left column: search, filters, groups, then direct chats. */
export function ChatList(props: ChatListProps) {
  const { state, texts, update, messaging, friendData } = props;
  const { visibleGroups, visiblePeers, peerNodes, actions } = messaging;
  const pinned = new Set(state.pinnedChats);
  const incoming = friendData.incoming_requests.length;
  const openContacts = () => update({ contactError: "", contactNotice: "", contactsModalOpen: true });
  return (
    <aside className="flex w-64 shrink-0 flex-col lg:w-72 xl:w-[360px] overflow-y-auto border-r border-slate-800/80 bg-kv-panel">
      <header className="flex flex-wrap items-center gap-2 px-3 pt-4 pb-3">
        <h1 className="min-w-[6ch] flex-1 truncate text-base font-bold text-slate-50">{texts.meshTitle}</h1>
        <button
          type="button"
          data-tip={texts.addGroupTooltip}
          data-testid="new-group"
          onClick={() => update(newGroupOpening)}
          className="flex items-center gap-1 rounded-lg bg-slate-800/70 px-2.5 py-1.5 text-xs whitespace-nowrap text-slate-200 hover:bg-slate-700"
        >
          <Users className="h-3.5 w-3.5" aria-hidden="true" />
          {texts.addGroupBtn}
        </button>
        <button
          type="button"
          data-testid="open-contacts"
          onClick={openContacts}
          className="relative flex items-center gap-1 rounded-lg bg-slate-800/70 px-2.5 py-1.5 text-xs whitespace-nowrap text-slate-200 hover:bg-slate-700"
        >
          <UserPlus className="h-3.5 w-3.5" aria-hidden="true" />
          {texts.addFriendBtn}
          {incoming > 0 && (
            <span className="absolute -top-1.5 -right-1.5 rounded-full bg-red-500 px-1.5 text-[10px] font-bold text-white">
              {incoming}
            </span>
          )}
        </button>
      </header>
      <div className="relative px-3 pb-2">
        <Search className="absolute top-2.5 left-5.5 h-4 w-4 text-slate-500" aria-hidden="true" />
        <input
          type="search"
          value={state.chatSearchText}
          placeholder={texts.chatSearchPlaceholder}
          data-testid="chat-search"
          onChange={(event) => update({ chatSearchText: event.target.value })}
          className="w-full rounded-xl border border-slate-700/80 bg-slate-900/70 py-2 pr-8 pl-9 text-sm text-ellipsis text-slate-100 outline-none focus:border-sky-500/60"
        />
        {state.chatSearchText !== "" && (
          <button
            type="button"
            aria-label="×"
            onClick={() => update({ chatSearchText: "" })}
            className="absolute top-2 right-5 text-slate-500 hover:text-slate-200"
          >
            <X className="h-4 w-4" aria-hidden="true" />
          </button>
        )}
      </div>
      <FilterChips {...props} unreadTotal={messaging.unreadTotal} />
      {visibleGroups.length > 0 && (
        <section>
          <h2 className={sectionHeading}>{`${texts.encryptedGroupsHeader} (${visibleGroups.length})`}</h2>
          <WindowedList
            as="ul"
            className="px-2"
            gap={entryGap}
            estimate={entryHeight}
            items={visibleGroups}
            keyOf={groupKey}
            render={(group) => (
              <GroupEntry
                item={group}
                open={state.selectedGroup?.id === group.id}
                pinned={pinned.has(groupChatKey(group.id))}
                texts={texts}
                onOpen={actions.openGroup}
                onTogglePin={actions.togglePinnedChat}
              />
            )}
          />
        </section>
      )}
      {state.chatFilter !== "groups" && (
        <section>
          <h2 className={sectionHeading}>{`${texts.directNodesHeader} (${visiblePeers.length})`}</h2>
          {peerNodes.length === 0 ? (
            <div className="space-y-3 px-4 py-6 text-center text-sm text-slate-500">
              <p>{texts.noFriendNodes}</p>
              <button
                type="button"
                onClick={() => update({ contactsModalOpen: true })}
                className="rounded-lg bg-violet-500/20 px-3 py-1.5 text-xs text-violet-100 hover:bg-violet-500/30"
              >
                {texts.addFriendByNick}
              </button>
            </div>
          ) : (
            <WindowedList
              as="ul"
              className="px-2"
              gap={entryGap}
              estimate={entryHeight}
              items={visiblePeers}
              keyOf={peerKey}
              render={(peer) => (
                <PeerEntry
                  item={peer}
                  open={!state.selectedGroup && state.selectedPeer?.node_id === peer.node_id}
                  pinned={pinned.has(peerChatKey(peer.node_id))}
                  texts={texts}
                  onOpen={actions.openPeer}
                  onTogglePin={actions.togglePinnedChat}
                  friendByEmail={messaging.friendByEmail}
                />
              )}
            />
          )}
        </section>
      )}
      {peerNodes.length > 0 && visibleGroups.length === 0 && visiblePeers.length === 0 && (
        <p className="px-4 py-6 text-center text-sm text-slate-500">{texts.noMatchingChats}</p>
      )}
    </aside>
  );
}
