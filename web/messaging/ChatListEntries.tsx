import { memo } from "react";
import { Laptop, Smartphone, Users } from "lucide-react";
import { formatLastSeen, osLabel } from "../foundation/formatters";
import type { Friend } from "../requests/contacts";
import type { MeshGroup } from "../requests/groups";
import type { MeshPeer } from "../requests/mesh";
import type { UiTexts } from "../shared/texts";
import { cx } from "../shared/ui";
import { groupChatKey, onlineMemberCount, peerChatKey, peerOwner } from "./chatListValues";
import { OnlineDot, PinToggle, UnreadBadge } from "./PinToggle";

const entryClass = (open: boolean, unread: boolean) =>
  cx(
    "flex w-full cursor-pointer flex-col gap-1 rounded-xl px-3 py-2.5 text-left transition",
    open ? "bg-violet-500/15 ring-1 ring-violet-400/40" : unread ? "bg-slate-800/50" : "hover:bg-slate-800/40",
  );

// Entries keep their props stable (the poll keeps unchanged records, the actions never change), so a poll re-renders
// only the entries whose record changed.
interface EntryProps<T> {
  item: T;
  open: boolean;
  pinned: boolean;
  texts: UiTexts;
  onOpen: (item: T) => void;
  onTogglePin: (chatKey: string) => void;
}

export const GroupEntry = memo(function GroupEntry({
  item: group,
  open,
  pinned,
  texts,
  onOpen,
  onTogglePin,
}: EntryProps<MeshGroup>) {
  const members = Array.isArray(group.members) ? group.members.length : 0;
  const online = onlineMemberCount(group);
  return (
    <li
      className={entryClass(open, (group.unread_count ?? 0) > 0)}
      onClick={() => onOpen(group)}
      data-testid={`group-entry-${group.id}`}
    >
      <div className="flex items-center gap-2">
        <Users className="h-4 w-4 shrink-0 text-violet-300" aria-hidden="true" />
        <span className="min-w-[5ch] flex-1 truncate text-sm font-semibold text-slate-100">{group.name}</span>
        <PinToggle pinned={pinned} texts={texts} onToggle={() => onTogglePin(groupChatKey(group.id))} />
        <UnreadBadge count={group.unread_count} />
      </div>
      <p className="truncate text-xs text-slate-500">
        {members} {texts.groupNodesFanOut}
        {online > 0 && <span className="ml-2 text-emerald-400">{`● ${online} ${texts.onlineNodesShort}`}</span>}
      </p>
    </li>
  );
});

export const PeerEntry = memo(function PeerEntry({
  item: peer,
  open,
  pinned,
  texts,
  onOpen,
  onTogglePin,
  friendByEmail,
}: EntryProps<MeshPeer> & { friendByEmail: ReadonlyMap<string, Friend> }) {
  const online = peer.runtime_status === "online";
  const os = osLabel(peer.os_name, peer.node_type);
  const owner = peerOwner(peer, friendByEmail);
  const ownerLine = owner.nickname
    ? `@${owner.nickname}${owner.name ? ` · ${owner.name}` : ""}`
    : (peer.owner_email ?? "");
  return (
    <li
      className={entryClass(open, (peer.unread_count ?? 0) > 0)}
      onClick={() => onOpen(peer)}
      data-testid={`peer-entry-${peer.node_id}`}
    >
      <div className="flex items-center gap-2">
        <OnlineDot online={online} />
        <span className="min-w-[5ch] flex-1 truncate text-sm font-semibold text-slate-100">{peer.name}</span>
        <span className="flex shrink-0 items-center gap-1 rounded-md bg-slate-800 px-1.5 py-0.5 text-[10px] text-slate-400">
          {os.isMobile ? <Smartphone className="h-3 w-3" /> : <Laptop className="h-3 w-3" />}
          {os.label}
        </span>
        <PinToggle pinned={pinned} texts={texts} onToggle={() => onTogglePin(peerChatKey(peer.node_id))} />
        <UnreadBadge count={peer.unread_count} />
      </div>
      <div className="flex items-center gap-2 text-xs text-slate-500">
        <span className="min-w-[5ch] flex-1 truncate">{ownerLine}</span>
        <span className="shrink-0">
          {online ? texts.lastSeenNow : formatLastSeen(peer.last_seen_at ?? peer.last_message_at)}
        </span>
      </div>
    </li>
  );
});
