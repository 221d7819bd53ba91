import type { ReactNode } from "react";
import { MessagesSquare, UsersRound } from "lucide-react";
import type { MeshPeer } from "../foundation/requests/mesh";
import type { UiTexts } from "./texts";
import { Button, cx } from "./ui";

function TabHeader({ icon, title, sub }: { icon: ReactNode; title: string; sub: string }) {
  return (
    <header className="mb-5 flex items-center gap-3">
      <div className="flex h-11 w-11 items-center justify-center rounded-xl bg-sky-500/10 ring-1 ring-sky-400/25">
        {icon}
      </div>
      <div>
        <h1 className="text-lg font-bold text-slate-50">{title}</h1>
        <p className="text-xs text-slate-400">{sub}</p>
      </div>
    </header>
  );
}

/** The chat tab's entry: the peer nodes the conversations will open on. */
export function MeshTab({
  texts,
  peerNodes,
  onNewGroup,
}: {
  texts: UiTexts;
  peerNodes: readonly MeshPeer[];
  onNewGroup: () => void;
}) {
  return (
    <div className="mx-auto max-w-5xl p-4 sm:p-8">
      <TabHeader
        icon={<MessagesSquare className="h-5 w-5 text-violet-300" />}
        title={texts.meshTitle}
        sub={texts.selectPeerHint.replace("2 MB", "200 MB")}
      />
      <div className="mb-2 flex items-center justify-between">
        <h2 className="text-[10px] font-semibold tracking-[0.18em] text-slate-500 uppercase">
          {texts.directNodesHeader} ({peerNodes.length})
        </h2>
        <Button
          tone="secondary"
          className="px-3 py-1.5 text-xs"
          onClick={onNewGroup}
          title={texts.addGroupTooltip}
          data-testid="new-group"
        >
          <UsersRound className="h-3.5 w-3.5" aria-hidden="true" />
          {texts.addGroupBtn}
        </Button>
      </div>
      <ul className="divide-y divide-slate-800/70 rounded-2xl border border-slate-800/80 bg-kv-panel">
        {peerNodes.map((peer) => {
          const online = peer.runtime_status === "online";
          return (
            <li key={peer.node_id} className="flex items-center gap-3 px-5 py-3">
              <span
                className={cx(
                  "h-2 w-2 shrink-0 rounded-full",
                  online ? "bg-emerald-400 shadow-kv-glow" : "bg-slate-600",
                )}
              />
              <span className="min-w-0 flex-1 truncate text-sm text-slate-200">{peer.name || peer.node_id}</span>
              <span className="text-xs text-slate-500">{online ? texts.onlineStatus : texts.offlineStatus}</span>
            </li>
          );
        })}
        {peerNodes.length === 0 && (
          <li className="px-5 py-8 text-center text-sm text-slate-500">{texts.noFriendNodes}</li>
        )}
      </ul>
    </div>
  );
}
