import type { ReactNode } from "react";

/** The counts line of a contact or directory row: "2 online · 3 verified". */
export function NodeCounts({
  online,
  verified,
  onlineLabel,
  verifiedLabel,
}: {
  online: number;
  verified: number;
  onlineLabel: string;
  verifiedLabel: string;
}) {
  return (
    <span className="text-[11px] text-slate-500">
      {online} {onlineLabel} · {verified} {verifiedLabel}
    </span>
  );
}

/** A row's height before it is measured: two lines and its padding. */
export const personRowHeight = 66;

/** One row of the dialog's lists: name and handle, a second line, and the row's actions. */
export function PersonRow({
  name,
  nickname,
  detail,
  lead,
  badge,
  actions,
  testId,
}: {
  name?: string;
  nickname?: string;
  detail: ReactNode;
  lead?: ReactNode;
  badge?: ReactNode;
  actions: ReactNode;
  testId?: string;
}) {
  return (
    <li className="flex items-center gap-3 px-4 py-3" data-testid={testId}>
      {lead}
      <div className="min-w-0 flex-1">
        <p className="flex flex-wrap items-center gap-2 text-sm text-slate-100">
          <span className="truncate font-semibold">{name}</span>
          <span className="text-xs text-violet-300">@{nickname ?? ""}</span>
          {badge}
        </p>
        <div className="flex flex-wrap items-center gap-2 text-xs text-slate-400">{detail}</div>
      </div>
      <div className="flex shrink-0 items-center gap-1.5">{actions}</div>
    </li>
  );
}
