import { useMemo } from "react";
import { MessageSquare, Phone, Trash2 } from "lucide-react";
import type { Friend, FriendList, FriendRequest } from "../../requests/contacts";
import type { MeshPeer } from "../../requests/mesh";
import type { UiTexts } from "../../shared/texts";
import { Button, cx, TextInput } from "../../shared/ui";
import type { ContactActions } from "./contactActions";
import { contactNodeCounts, contactNodeIndex, filterContacts } from "./contactMatching";
import type { ContactsView } from "./contactsState";
import { NodeCounts, PersonRow, personRowHeight } from "./ContactRows";
import { WindowedList } from "../../shared/WindowedList";

export interface ContactListsProps {
  texts: UiTexts;
  view: ContactsView;
  friends: FriendList;
  peerNodes: readonly MeshPeer[];
  filter: string;
  callBlocked: boolean;
  actions: ContactActions;
  onView: (view: ContactsView) => void;
  onFilter: (text: string) => void;
}

const small = "px-2.5 py-1.5 text-xs";
const requestKey = (entry: { friendship_id: string }) => entry.friendship_id;

function ContactRow({
  friend,
  nodesOf,
  props,
}: {
  friend: Friend;
  nodesOf: (friend: Friend) => MeshPeer[];
  props: ContactListsProps;
}) {
  const { texts, peerNodes, actions, callBlocked } = props;
  const nodes = nodesOf(friend);
  const counts = contactNodeCounts(friend, nodes);
  const noNode = nodes.length === 0;
  const tip = (label: string) => (noNode ? texts.noActiveNodeForContact : label);
  return (
    <PersonRow
      testId="contact-row"
      lead={
        <span
          className={cx("h-2.5 w-2.5 shrink-0 rounded-full", counts.online > 0 ? "bg-emerald-400" : "bg-slate-600")}
        />
      }
      name={friend.peer_name}
      nickname={friend.peer_nickname}
      detail={
        <>
          <span className="truncate">{friend.peer_email}</span>
          <NodeCounts
            online={counts.online}
            verified={counts.verified}
            onlineLabel={texts.onlineNodesShort}
            verifiedLabel={texts.verifiedNodesShort}
          />
        </>
      }
      actions={
        <>
          <Button
            tone="secondary"
            className={small}
            disabled={noNode}
            data-tip={tip(texts.openChatBtn)}
            onClick={() => actions.openContactChat(peerNodes, friend.peer_email, friend.peer_nickname)}
          >
            <MessageSquare className="h-3.5 w-3.5" aria-hidden="true" />
            {texts.openChatBtn}
          </Button>
          <Button
            tone="secondary"
            className={small}
            disabled={noNode || callBlocked}
            data-tip={tip(texts.callContactBtn)}
            onClick={() => void actions.callContact(peerNodes, friend.peer_email, friend.peer_nickname)}
          >
            <Phone className="h-3.5 w-3.5" aria-hidden="true" />
            {texts.callContactBtn}
          </Button>
          <Button
            tone="ghost"
            className={small}
            data-tip={texts.removeContactTooltip}
            aria-label={texts.removeContactTooltip}
            onClick={() => void actions.removeContact(friend.friendship_id, friend.peer_nickname)}
          >
            <Trash2 className="h-3.5 w-3.5" aria-hidden="true" />
          </Button>
        </>
      }
    />
  );
}

function RequestRows({
  requests,
  empty,
  children,
}: {
  requests: readonly FriendRequest[];
  empty: string;
  children: (request: FriendRequest) => React.ReactNode;
}) {
  if (requests.length === 0) return <p className="px-4 py-6 text-center text-sm text-slate-500">{empty}</p>;
  return (
    <WindowedList
      as="ul"
      className="divide-y divide-slate-800/70"
      items={requests}
      keyOf={requestKey}
      estimate={personRowHeight}
      render={(request) => (
        <PersonRow
          testId="request-row"
          name={request.peer_name}
          nickname={request.peer_nickname}
          detail={<span className="truncate">{request.peer_email}</span>}
          actions={children(request)}
        />
      )}
    />
  );
}

/** The view switch and the three lists: contacts, received and sent requests. */
export function ContactLists(props: ContactListsProps) {
  const { texts, view, friends, actions, peerNodes, filter } = props;
  const incoming = friends.incoming_requests.length;
  const nodesOf = useMemo(() => contactNodeIndex(peerNodes), [peerNodes]);
  const shownContacts = useMemo(() => filterContacts(friends.friends, filter), [friends.friends, filter]);
  const drop = (request: FriendRequest, label: string) => (
    <Button tone="secondary" className={small} onClick={() => void actions.dropRequest(request.friendship_id)}>
      {label}
    </Button>
  );
  const tab = (id: ContactsView, label: string, count: number, badge = false) => (
    <button
      type="button"
      data-testid={`contacts-view-${id}`}
      aria-pressed={view === id}
      onClick={() => props.onView(id)}
      className={cx(
        "relative flex-1 rounded-lg px-3 py-2 text-xs font-semibold transition",
        view === id ? "bg-sky-500/15 text-sky-200" : "text-slate-400 hover:text-slate-100",
      )}
    >
      {label} ({count})
      {badge && count > 0 && (
        <span
          className="ml-1.5 rounded-full bg-amber-400 px-1.5 text-[10px] text-slate-900"
          data-testid="received-badge"
        >
          {count}
        </span>
      )}
    </button>
  );
  return (
    <section className="space-y-3">
      <div className="flex gap-1 rounded-xl border border-slate-800/80 bg-kv-panel-3 p-1">
        {tab("contacts", texts.contactsTab, friends.friends.length)}
        {tab("received", texts.receivedTab, incoming, true)}
        {tab("sent", texts.sentTab, friends.outgoing_requests.length)}
      </div>
      <div className="rounded-xl border border-slate-800/80">
        {view === "contacts" && (
          <>
            {friends.friends.length > 2 && (
              <div className="p-3">
                <TextInput
                  value={props.filter}
                  placeholder={texts.filterContactsPlaceholder}
                  onChange={(event) => props.onFilter(event.target.value)}
                />
              </div>
            )}
            {friends.friends.length === 0 ? (
              <p className="px-4 py-6 text-center text-sm text-slate-500">{texts.noFriendsYet}</p>
            ) : (
              <WindowedList
                as="ul"
                className="divide-y divide-slate-800/70"
                items={shownContacts}
                keyOf={requestKey}
                estimate={personRowHeight}
                testId="contact-list"
                render={(friend) => <ContactRow friend={friend} nodesOf={nodesOf} props={props} />}
              />
            )}
          </>
        )}
        {view === "received" && (
          <RequestRows requests={friends.incoming_requests} empty={texts.noIncomingReqs}>
            {(request) => (
              <>
                <Button className={small} onClick={() => void actions.acceptRequest(request.friendship_id)}>
                  {texts.acceptBtn}
                </Button>
                {drop(request, texts.rejectBtn)}
              </>
            )}
          </RequestRows>
        )}
        {view === "sent" && (
          <RequestRows requests={friends.outgoing_requests} empty={texts.noOutgoingReqs}>
            {(request) => drop(request, texts.cancelReqBtn)}
          </RequestRows>
        )}
      </div>
    </section>
  );
}
