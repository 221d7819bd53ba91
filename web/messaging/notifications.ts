// Desktop notifications of new messages and incoming calls: names and fixed texts, never content.
import type { CallSession } from "../requests/calls";
import type { MeshGroup } from "../requests/groups";
import type { MeshPeer } from "../requests/mesh";
import type { UiTexts } from "../shared/texts";
import { isGroupCall } from "../voice/callView";
import { unreadSum } from "./chatListValues";

export interface DesktopNotification {
  title: string;
  body: string;
}

/** The totals last seen; none until the first evaluation. Held for the page's life. */
export interface UnreadMemory {
  peerTotal: number | null;
  groupTotal: number | null;
}

type NotifyTexts = Pick<
  UiTexts,
  "meshVoiceBadge" | "notifDropBody" | "notifMsgBody" | "notifGroupMsgBody" | "meshCallIncomingTitle" | "meshCallSub"
>;

const hasUnread = (item: { unread_count?: unknown }) => unreadSum([item]) > 0;

function peerNotification(peer: MeshPeer, texts: NotifyTexts): DesktopNotification {
  const name = peer.name ?? "";
  switch (peer.last_message_type) {
    case "kestrasend":
      return { title: `📦 KestraSend · ${name}`, body: texts.notifDropBody };
    case "voice":
      return { title: `🎙️ ${texts.meshVoiceBadge} · ${name}`, body: texts.notifMsgBody };
    default:
      return { title: `🔐 KV Chat · ${name}`, body: texts.notifMsgBody };
  }
}

/**
 * One evaluation: at most one direct and one group notification when a total rose above the one last seen. The
 * entry named is the first in list order with unread messages, which need not be the one that raised the total.
 */
export function newMessageNotifications(
  memory: UnreadMemory,
  peers: readonly MeshPeer[],
  groups: readonly MeshGroup[],
  texts: NotifyTexts,
): { memory: UnreadMemory; notifications: DesktopNotification[] } {
  const notifications: DesktopNotification[] = [];
  const peerTotal = unreadSum(peers);
  const groupTotal = unreadSum(groups);
  if (memory.peerTotal !== null && peerTotal > memory.peerTotal) {
    const peer = peers.find(hasUnread);
    if (peer) notifications.push(peerNotification(peer, texts));
  }
  if (memory.groupTotal !== null && groupTotal > memory.groupTotal) {
    const group = groups.find(hasUnread);
    if (group) notifications.push({ title: `👥 ${group.name ?? ""}`, body: texts.notifGroupMsgBody });
  }
  return { memory: { peerTotal, groupTotal }, notifications };
}

/**
 * A call placed by another node that rings here, once per call id: ringing, or a group call that others already
 * answered (this node still has to answer it itself).
 */
export function incomingCallNotification(
  call: Partial<CallSession> | null | undefined,
  nodeId: string | null,
  lastNotifiedCallId: string | null,
  texts: NotifyTexts,
): DesktopNotification | null {
  const rings = call?.status === "ringing" || (call?.status === "active" && isGroupCall({ id: "", ...call }));
  if (!call || !rings || !call.id || call.caller_node_id === nodeId) return null;
  if (call.id === lastNotifiedCallId) return null;
  const caller = typeof call.caller_node_name === "string" ? call.caller_node_name : "";
  return { title: `📞 ${texts.meshCallIncomingTitle} · ${caller}`, body: texts.meshCallSub };
}

/** The document title: the unread total in front while it is above zero. */
export function pageTitleFor(unreadTotal: number): string {
  return unreadTotal > 0 ? `(${unreadTotal}) Kestravale` : "Kestravale";
}
