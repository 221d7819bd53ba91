import type { FriendList, UserSearchResult } from "../../requests/contacts";
import type { UiTexts } from "../../shared/texts";
import { Button, Spinner } from "../../shared/ui";
import type { ContactActions } from "./contactActions";
import { resultName } from "./contactMatching";
import { NodeCounts, PersonRow, personRowHeight } from "./ContactRows";
import { WindowedList } from "../../shared/WindowedList";

export interface DirectoryResultsProps {
  texts: UiTexts;
  searching: boolean;
  results: readonly UserSearchResult[];
  friends: FriendList;
  actions: ContactActions;
  onOpenChat: (result: UserSearchResult) => void;
}

function ResultAction({
  result,
  texts,
  friends,
  actions,
  onOpenChat,
}: DirectoryResultsProps & { result: UserSearchResult }) {
  const small = "px-3 py-1.5 text-xs";
  switch (result.relationship ?? "none") {
    case "friend":
      return (
        <Button tone="secondary" className={small} onClick={() => onOpenChat(result)}>
          {texts.connectedChatBtn}
        </Button>
      );
    case "incoming_pending":
      return (
        <Button className={small} onClick={() => void actions.acceptResult(result, friends)}>
          {texts.acceptBtn}
        </Button>
      );
    case "outgoing_pending":
      return (
        <Button tone="secondary" className={small} onClick={() => void actions.cancelResult(result, friends)}>
          {texts.pendingCancelBtn}
        </Button>
      );
    default:
      return (
        <Button className={small} onClick={() => void actions.requestContact(result.nickname ?? "")}>
          {texts.addContactBtn}
        </Button>
      );
  }
}

const resultKey = (result: UserSearchResult, index: number) =>
  result.user_id ?? result.id ?? `${result.nickname ?? ""}-${index}`;

/** The directory's answer to the search text: a spinner, "nothing found", or one row per account. */
export function DirectoryResults(props: DirectoryResultsProps) {
  const { texts, searching, results } = props;
  if (searching) {
    return (
      <p className="flex items-center gap-2 px-4 py-4 text-sm text-slate-400" data-testid="directory-searching">
        <Spinner /> {texts.searchingDirectory}
      </p>
    );
  }
  if (results.length === 0) {
    return (
      <p className="px-4 py-4 text-sm text-slate-500" data-testid="directory-empty">
        {texts.noSearchUsersFound}
      </p>
    );
  }
  return (
    <WindowedList
      as="ul"
      className="divide-y divide-slate-800/70"
      testId="directory-results"
      items={results}
      keyOf={resultKey}
      estimate={personRowHeight}
      render={(result) => {
        const online = result.online_nodes_count ?? 0;
        const verified = result.verified_nodes_count ?? 0;
        return (
          <PersonRow
            testId="directory-row"
            name={resultName(result)}
            nickname={result.nickname}
            badge={
              result.same_org === true && (
                <span className="rounded-full bg-sky-500/15 px-2 py-0.5 text-[10px] text-sky-300">
                  {texts.sameOrgBadge}
                </span>
              )
            }
            detail={
              <>
                <span className="truncate">{result.email}</span>
                {(online > 0 || verified > 0) && (
                  <NodeCounts
                    online={online}
                    verified={verified}
                    onlineLabel={texts.onlineNodesShort}
                    verifiedLabel={texts.verifiedNodesShort}
                  />
                )}
              </>
            }
            actions={<ResultAction {...props} result={result} />}
          />
        );
      }}
    />
  );
}
