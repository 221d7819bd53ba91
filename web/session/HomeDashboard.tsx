import type { ReactNode } from "react";
import { FolderLock, MessagesSquare, RefreshCw, ShieldCheck, Trash2, Users } from "lucide-react";
import { sanitizeFileName } from "../foundation/codecs";
import { fileTypeIcon, formatSize } from "../foundation/formatters";
import type { FriendList } from "../requests/contacts";
import type { DocumentItem } from "../requests/documents";
import type { MeshPeer } from "../requests/mesh";
import { onlineCount, totalSize } from "./homeValues";
import type { TabId } from "../shared/sharedState";
import type { UiTexts } from "../shared/texts";
import { Button, cx } from "../shared/ui";
import { withWholeNames } from "../shared/wholeTerms";

export interface HomeDashboardProps {
  texts: UiTexts;
  nodeName: string;
  nickname?: string;
  documentList: readonly DocumentItem[];
  peerNodes: readonly MeshPeer[];
  unreadTotal: number;
  friendData: FriendList;
  onTab: (tab: TabId) => void;
  onContacts: () => void;
  onSync: () => void;
  /** The vault's opening and deletion; rows stay inert until the vault provides them. */
  onOpenDocument?: (document: DocumentItem) => void;
  onDeleteDocument?: (document: DocumentItem) => void;
  /** The vault's rule for which documents the user may delete. */
  ownsDocument?: (document: DocumentItem) => boolean;
}

export function HomeDashboard(props: HomeDashboardProps) {
  const { texts, documentList, peerNodes, friendData } = props;
  const incoming = friendData.incoming_requests.length;
  return (
    <div className="mx-auto max-w-5xl space-y-5 p-4 sm:p-8">
      <section className="flex flex-col gap-4 rounded-2xl border border-sky-500/15 bg-gradient-to-br from-kv-panel-2 to-kv-panel-4 p-5 sm:flex-row sm:items-center">
        <div className="flex min-w-0 flex-1 items-center gap-4">
          <div className="flex h-12 w-12 shrink-0 items-center justify-center rounded-2xl bg-emerald-500/10 ring-1 ring-emerald-400/30">
            <ShieldCheck className="h-6 w-6 text-emerald-300" aria-hidden="true" />
          </div>
          <div className="min-w-0">
            <h1 className="flex flex-wrap items-center gap-2 text-xl font-bold text-slate-50">
              <span className="truncate" data-testid="home-node-name">
                {props.nodeName}
              </span>
              {props.nickname && (
                <span className="rounded-full bg-violet-500/15 px-2 py-0.5 text-xs font-semibold text-violet-300 ring-1 ring-violet-400/30">
                  @{props.nickname}
                </span>
              )}
            </h1>
            <p className="mt-0.5 text-xs text-emerald-300/80">{withWholeNames(texts.verifiedEndpoint)}</p>
          </div>
        </div>
        <div className="flex shrink-0 gap-2">
          <Button tone="secondary" onClick={props.onContacts} className="relative">
            <Users className="h-4 w-4" aria-hidden="true" />
            {texts.friendsBtn} ({friendData.friends.length})
            {incoming > 0 && (
              <span className="absolute -top-1.5 -right-1.5 rounded-full bg-amber-400 px-1.5 text-[10px] leading-4 font-bold text-slate-900">
                {incoming}
              </span>
            )}
          </Button>
          <Button tone="secondary" onClick={props.onSync}>
            <RefreshCw className="h-4 w-4 text-sky-300" aria-hidden="true" />
            {texts.syncPqc}
          </Button>
        </div>
      </section>

      <div className="grid grid-cols-1 gap-4 sm:grid-cols-3">
        <Counter
          icon={<FolderLock className="h-5 w-5 text-sky-300" aria-hidden="true" />}
          value={String(documentList.length)}
          caption={`${texts.kvaleDocs} (${formatSize(totalSize(documentList))})`}
          onClick={() => props.onTab("documents")}
          testId="counter-documents"
        />
        <Counter
          icon={<Users className="h-5 w-5 text-emerald-300" aria-hidden="true" />}
          value={`${onlineCount(peerNodes)}/${peerNodes.length}`}
          caption={texts.onlinePeers}
          onClick={() => props.onTab("mesh")}
          testId="counter-peers"
        />
        <Counter
          icon={<MessagesSquare className="h-5 w-5 text-violet-300" aria-hidden="true" />}
          value={String(props.unreadTotal)}
          caption={texts.unreadMsgs}
          onClick={() => props.onTab("mesh")}
          testId="counter-unread"
        />
      </div>

      <section className="rounded-2xl border border-slate-800/80 bg-kv-panel">
        <header className="flex items-center justify-between border-b border-slate-800/80 px-5 py-3.5">
          <h2 className="text-sm font-semibold text-slate-200">{texts.recentDocs}</h2>
          <button
            type="button"
            onClick={() => props.onTab("documents")}
            className="text-xs font-semibold text-sky-400 hover:text-sky-300"
          >
            {texts.openFullVault}
          </button>
        </header>
        {documentList.length === 0 ? (
          <div className="flex justify-center px-5 py-8 text-slate-700" data-testid="recent-empty">
            <FolderLock className="h-8 w-8" aria-hidden="true" />
          </div>
        ) : (
          <ul className="divide-y divide-slate-800/70">
            {documentList.slice(0, 5).map((document) => (
              <DocumentRow key={document.id} document={document} {...props} />
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}

function Counter(props: { icon: ReactNode; value: string; caption: string; onClick: () => void; testId: string }) {
  return (
    <button
      type="button"
      onClick={props.onClick}
      className="group rounded-2xl border border-slate-800/80 bg-kv-panel p-5 text-left transition hover:border-sky-500/30 hover:bg-kv-panel-2"
      data-testid={props.testId}
    >
      <div className="mb-3 flex h-9 w-9 items-center justify-center rounded-xl bg-slate-800/60">{props.icon}</div>
      <p className="text-3xl font-bold text-slate-50 tabular-nums">{props.value}</p>
      <p className="mt-1 text-xs text-slate-400">{props.caption}</p>
    </button>
  );
}

function DocumentRow({
  document,
  onOpenDocument,
  onDeleteDocument,
  ownsDocument,
}: HomeDashboardProps & { document: DocumentItem }) {
  const deletable = onDeleteDocument && ownsDocument?.(document);
  return (
    <li
      className={cx(
        "flex items-center gap-3 px-5 py-3 transition",
        onOpenDocument && "cursor-pointer hover:bg-slate-800/40",
      )}
      onClick={onOpenDocument ? () => onOpenDocument(document) : undefined}
    >
      <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg bg-slate-800/60">
        {fileTypeIcon({ name: document.name, mimeType: document.mimeType })}
      </span>
      <div className="min-w-0 flex-1">
        <p className="truncate text-sm font-medium text-slate-200">{sanitizeFileName(document.name)}</p>
        <p className="truncate text-xs text-slate-500">
          {document.owner} · {formatSize(document.size)}
        </p>
      </div>
      {deletable && (
        <button
          type="button"
          onClick={(event) => {
            event.stopPropagation();
            onDeleteDocument(document);
          }}
          className="rounded-lg p-2 text-slate-500 transition hover:bg-red-500/10 hover:text-red-300"
        >
          <Trash2 className="h-4 w-4" aria-hidden="true" />
        </button>
      )}
    </li>
  );
}
