import { Fingerprint, FolderLock, House, Lock, LogOut, MessagesSquare, ShieldAlert, ShieldCheck } from "lucide-react";
import type { LucideIcon } from "lucide-react";
import type { TabId } from "../shared/sharedState";
import type { LanguageCode, UiTexts } from "../shared/texts";
import { LanguagePicker, cx } from "../shared/ui";

const tabs: { id: TabId; caption: keyof UiTexts; icon: LucideIcon }[] = [
  { id: "home", caption: "navHome", icon: House },
  { id: "documents", caption: "navVault", icon: FolderLock },
  { id: "mesh", caption: "navMesh", icon: MessagesSquare },
  { id: "node", caption: "navNode", icon: Fingerprint },
];

export interface SidebarProps {
  texts: UiTexts;
  nodeName: string;
  nickname?: string;
  email: string;
  activeTab: TabId;
  chatBadge: number;
  pendingQuorum: number;
  uiLanguage: LanguageCode;
  onTab: (tab: TabId) => void;
  onLock: () => void;
  onSignOut: () => void;
  onLanguage: (code: LanguageCode) => void;
  onOpenQuorum: () => void;
}

/** Below 640 px the sidebar keeps only its icons. */
export function Sidebar(props: SidebarProps) {
  const { texts } = props;
  return (
    <aside className="flex w-16 shrink-0 flex-col border-r border-slate-800/80 bg-kv-panel sm:w-56 lg:w-64">
      <div className="flex items-center gap-3 px-3 py-5 sm:px-5">
        <div className="flex h-10 w-10 shrink-0 items-center justify-center rounded-xl bg-gradient-to-br from-violet-500/30 to-sky-500/30 ring-1 ring-sky-400/30">
          <ShieldCheck className="h-5 w-5 text-sky-300" aria-hidden="true" />
        </div>
        <div className="hidden min-w-0 sm:block">
          <p className="text-base font-bold tracking-tight text-slate-50">Kestravale</p>
          <p className="truncate text-xs font-medium text-emerald-400" data-testid="sidebar-node">
            ● {props.nodeName}
          </p>
        </div>
      </div>

      <div className="space-y-2 px-2 sm:px-3">
        {props.pendingQuorum > 0 && (
          <button
            type="button"
            onClick={props.onOpenQuorum}
            className="flex w-full animate-pulse items-center gap-2 rounded-xl border border-amber-400/40 bg-amber-400/10 px-3 py-2 text-xs font-semibold text-amber-300"
          >
            <ShieldAlert className="h-4 w-4 shrink-0" aria-hidden="true" />
            <span className="hidden flex-1 text-left sm:inline">{texts.sidebarQuorumBadge}</span>
            <span className="rounded-full bg-amber-400 px-1.5 text-[10px] font-bold text-slate-900">
              {props.pendingQuorum}
            </span>
          </button>
        )}
        <button
          type="button"
          onClick={props.onLock}
          data-tip={texts.lockVaultTitle}
          className="flex w-full items-center gap-2 rounded-xl border border-sky-500/25 bg-sky-500/10 px-3 py-2 text-sm font-semibold text-sky-200 transition hover:bg-sky-500/20"
          data-testid="lock-button"
        >
          <Lock className="h-4 w-4 shrink-0" aria-hidden="true" />
          <span className="hidden flex-1 text-left sm:inline">{texts.lockVaultBtn}</span>
          <kbd className="hidden rounded-md border border-sky-400/30 bg-kv-page/60 px-1.5 py-0.5 font-mono text-[10px] text-sky-300 sm:inline">
            ⌘L
          </kbd>
        </button>
      </div>

      <nav className="mt-5 flex-1 space-y-1 px-2 sm:px-3" aria-label="Kestravale">
        {tabs.map(({ id, caption, icon: Icon }) => {
          const active = props.activeTab === id;
          const badge = id === "mesh" ? props.chatBadge : 0;
          return (
            <button
              key={id}
              type="button"
              onClick={() => props.onTab(id)}
              aria-current={active ? "page" : undefined}
              data-tip={texts[caption]}
              className={cx(
                "relative flex w-full items-center gap-3 rounded-xl px-3 py-2.5 text-sm font-medium transition",
                active
                  ? "bg-gradient-to-r from-violet-500/20 to-sky-500/10 text-slate-50 ring-1 ring-sky-500/30"
                  : "text-slate-400 hover:bg-slate-800/60 hover:text-slate-100",
              )}
              data-testid={`tab-${id}`}
            >
              <Icon className={cx("h-4.5 w-4.5 shrink-0", active && "text-sky-300")} aria-hidden="true" />
              <span className="hidden flex-1 truncate text-left sm:inline">{texts[caption]}</span>
              {badge > 0 && (
                <span className="absolute top-1 right-1 rounded-full bg-red-500 px-1.5 text-[10px] leading-4 font-bold text-white sm:static">
                  {badge > 99 ? "99+" : badge}
                </span>
              )}
            </button>
          );
        })}
      </nav>

      <footer className="space-y-3 border-t border-slate-800/80 px-2 py-4 sm:px-4">
        <div className="hidden items-center justify-between gap-2 sm:flex">
          <span className="text-xs text-slate-500">{texts.languageLabel}</span>
          <LanguagePicker value={props.uiLanguage} onChange={props.onLanguage} label={texts.languageLabel} />
        </div>
        <div className="hidden min-w-0 sm:block">
          {props.nickname && <p className="truncate text-sm font-semibold text-slate-200">@{props.nickname}</p>}
          <p className="truncate text-xs text-slate-500" data-tip={props.email}>
            {props.email}
          </p>
        </div>
        <button
          type="button"
          onClick={props.onSignOut}
          data-tip={texts.logout}
          className="flex w-full items-center justify-center gap-2 rounded-xl px-3 py-2 text-sm text-slate-400 transition hover:bg-red-500/10 hover:text-red-300 sm:justify-start"
          data-testid="sign-out"
        >
          <LogOut className="h-4 w-4 shrink-0" aria-hidden="true" />
          <span className="hidden sm:inline">{texts.logout}</span>
        </button>
      </footer>
    </aside>
  );
}
