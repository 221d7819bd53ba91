import { Phone, Users } from "lucide-react";
import { formatLastSeen, osLabel } from "../foundation/formatters";
import type { Friend } from "../requests/contacts";
import type { MeshGroup } from "../requests/groups";
import type { MeshPeer } from "../requests/mesh";
import type { UiTexts } from "../shared/texts";
import { Spinner } from "../shared/ui";
import { peerOwner } from "./chatListValues";
import { ownsGroup } from "./groupActions";
import { OnlineDot, PinToggle } from "./PinToggle";

const headerClass = "flex items-center gap-3 border-b border-slate-800/80 bg-kv-panel px-5 py-3";

interface CallButtonProps {
  label: string;
  tooltip: string;
  starting: boolean;
  disabled: boolean;
  onCall: () => void;
}

export function CallButton({ label, tooltip, starting, disabled, onCall }: CallButtonProps) {
  return (
    <button
      type="button"
      data-tip={tooltip}
      disabled={disabled}
      onClick={onCall}
      data-testid="call-button"
      className="flex shrink-0 items-center gap-1.5 rounded-lg bg-emerald-500/15 px-3 py-1.5 text-xs font-semibold whitespace-nowrap text-emerald-200 ring-1 ring-emerald-400/30 hover:bg-emerald-500/25 disabled:cursor-not-allowed disabled:opacity-50"
    >
      {starting ? <Spinner className="h-3.5 w-3.5" /> : <Phone className="h-3.5 w-3.5" aria-hidden="true" />}
      {label}
    </button>
  );
}

interface HeaderCommon {
  texts: UiTexts;
  pinned: boolean;
  onTogglePin: () => void;
  callBusy: boolean;
  startingCall: boolean;
  onCall: () => void;
}

export function GroupHeader({
  group,
  nodeId,
  onDeleteOrLeave,
  ...common
}: HeaderCommon & { group: MeshGroup; nodeId: string | null; onDeleteOrLeave: () => void }) {
  const { texts } = common;
  const members = Array.isArray(group.members) ? group.members : [];
  const names = members.map((member) => member.name ?? member.node_id).join(", ");
  return (
    <header className={headerClass} data-testid="group-header">
      <Users className="h-5 w-5 shrink-0 text-violet-300" aria-hidden="true" />
      <div className="min-w-[8ch] flex-1">
        <p className="truncate text-sm font-bold text-slate-50" data-testid="group-header-name">
          {group.name}
        </p>
        <p className="truncate text-xs text-slate-500">
          {`${texts.groupHeaderSub} (${members.length} ${texts.nodesWord}) + ${texts.signatureLabel} · ${names}`}
        </p>
      </div>
      <PinToggle pinned={common.pinned} texts={texts} onToggle={common.onTogglePin} />
      <CallButton
        label={texts.pqcCallBtn}
        tooltip={texts.groupCallTooltip}
        starting={common.startingCall}
        disabled={common.callBusy}
        onCall={common.onCall}
      />
      <button
        type="button"
        onClick={onDeleteOrLeave}
        data-testid="delete-or-leave-group"
        className="shrink-0 rounded-lg bg-red-500/15 px-3 py-1.5 text-xs font-semibold whitespace-nowrap text-red-200 ring-1 ring-red-400/30 hover:bg-red-500/25"
      >
        {ownsGroup(group, nodeId) ? texts.deleteGroupBtn : texts.leaveGroupBtn}
      </button>
    </header>
  );
}

export function PeerHeader({
  peer,
  friendByEmail,
  ...common
}: HeaderCommon & { peer: MeshPeer; friendByEmail: ReadonlyMap<string, Friend> }) {
  const { texts } = common;
  const online = peer.runtime_status === "online";
  const owner = peerOwner(peer, friendByEmail);
  const seen = online
    ? texts.lastSeenNow
    : `${texts.lastSeenLabel}: ${formatLastSeen(peer.last_seen_at ?? peer.last_message_at)}`;
  return (
    <header className={headerClass} data-testid="peer-header">
      <OnlineDot online={online} />
      {/* Each name keeps a few characters before the ellipsis; the room they need is the block's least width. */}
      <div className="min-w-[24ch] flex-1">
        <p className="flex items-center gap-2 overflow-hidden text-sm font-bold whitespace-nowrap text-slate-50">
          <span className="min-w-[5ch] truncate" data-testid="peer-header-name">
            {peer.name}
          </span>
          {owner.nickname && (
            <span className="min-w-[calc(7ch+0.75rem)] truncate rounded-md bg-violet-500/15 px-1.5 text-[11px] font-medium text-violet-200">
              @{owner.nickname}
            </span>
          )}
          {owner.name && (
            <span className="min-w-[5ch] truncate text-xs font-normal text-slate-400" data-testid="peer-header-owner">
              {owner.name}
            </span>
          )}
          <span className="shrink-0 rounded-md bg-slate-800 px-1.5 text-[10px] font-normal text-slate-400">
            {osLabel(peer.os_name, peer.node_type).label}
          </span>
        </p>
        <p className="truncate text-xs text-slate-500">
          {`${texts.peerChannelSub} · ${seen} · ${peer.tunnel_ip || "Mesh"}`}
        </p>
      </div>
      <PinToggle pinned={common.pinned} texts={texts} onToggle={common.onTogglePin} />
      <CallButton
        label={texts.pqcCallBtn}
        tooltip={texts.pqcCallTooltip}
        starting={common.startingCall}
        disabled={common.callBusy}
        onCall={common.onCall}
      />
    </header>
  );
}
