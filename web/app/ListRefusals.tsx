import { AlertTriangle } from "lucide-react";
import type { UiTexts } from "../shared/texts";
import type { PolledQueryName } from "./pollPlan";

/** The polled lists whose refusal is shown, each by the name its screen gives it. */
const listNames: Partial<Record<PolledQueryName, (texts: UiTexts) => string>> = {
  documentsQuery: (texts) => texts.navVault,
  docspaceTreeQuery: (texts) => texts.navVault,
  meshPeersQuery: (texts) => texts.directNodesHeader,
  friendsQuery: (texts) => texts.contactsTab,
  meshGroupsQuery: (texts) => texts.encryptedGroupsHeader,
};

export const shownRefusals = Object.keys(listNames) as PolledQueryName[];

/** One line per list whose last answer was over its cap, above the screen: the list stays as last received. */
export function ListRefusals({ refused, texts }: { refused: readonly PolledQueryName[]; texts: UiTexts }) {
  const names = [...new Set(refused.flatMap((name) => listNames[name]?.(texts) ?? []))];
  if (names.length === 0) return null;
  return (
    <div
      role="alert"
      className="fixed top-3 right-3 z-50 max-w-md space-y-1 rounded-xl border border-amber-500/40 bg-slate-900/95 px-4 py-2 text-xs text-amber-100 shadow-lg"
    >
      {names.map((name) => (
        <p key={name} className="flex items-center gap-2" data-testid="list-refused">
          <AlertTriangle className="h-3.5 w-3.5 shrink-0" aria-hidden="true" />
          {`${name}: ${texts.listTooLargeError}`}
        </p>
      ))}
    </div>
  );
}
