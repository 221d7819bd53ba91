import { useMemo, useSyncExternalStore } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { Check, Copy, Users, X } from "lucide-react";
import type { FriendList } from "../../requests/contacts";
import type { MeshPeer } from "../../requests/mesh";
import type { MessagingStore } from "../messagingStore";
import type { UiTexts } from "../../shared/texts";
import { Button, DialogFrame, Notice, TextInput } from "../../shared/ui";
import { callBusy } from "../callStart";
import { createContactActions } from "./contactActions";
import { directorySearchText } from "./contactMatching";
import { type ContactPorts, type ContactRequests, contactPorts } from "./contactPorts";
import { ContactLists } from "./ContactLists";
import { DirectoryResults } from "./DirectoryResults";
import { useDirectorySearch } from "./useDirectorySearch";

export interface ContactsModalProps {
  store: MessagingStore;
  texts: UiTexts;
  peerNodes: readonly MeshPeer[];
  friendData: FriendList;
  services: ContactRequests & Pick<ContactPorts, "alert" | "confirm">;
  ports?: ContactPorts;
}

/** The contacts dialog: own handle, directory search, requests and the contact lists. Mounted while unlocked. */
export function ContactsModal({ store, texts, peerNodes, friendData, services, ports }: ContactsModalProps) {
  const queryClient = useQueryClient();
  const state = useSyncExternalStore(store.subscribe, store.get, store.get);
  const reach = useMemo(() => ports ?? contactPorts(services, queryClient), [ports, services, queryClient]);
  const actions = useMemo(() => createContactActions(store, reach), [store, reach]);
  useDirectorySearch(store, reach, state.directoryQuery, state.contactsModalOpen, friendData);
  if (!state.contactsModalOpen) return null;

  const nickname = state.currentSession?.user?.nickname;
  const update = store.update;
  return (
    <DialogFrame
      titleId="contacts-title"
      testId="contacts-modal"
      icon={<Users className="h-5 w-5 shrink-0 text-sky-300" aria-hidden="true" />}
      title={texts.friendsModalTitle}
      closeLabel={texts.cancel}
      onClose={() => update({ contactsModalOpen: false })}
      sub={
        nickname && (
          <p className="flex flex-wrap items-center gap-2 text-xs text-slate-400">
            {texts.yourHandleLabel}:
            <span className="font-mono text-violet-300" data-testid="own-handle">
              @{nickname}
            </span>
            <button
              type="button"
              className="inline-flex items-center gap-1 rounded-md px-1.5 py-0.5 text-sky-300 hover:bg-slate-800"
              onClick={() => actions.copyHandle(nickname)}
              data-testid="copy-handle"
            >
              {state.handleCopied ? (
                <>
                  <Check className="h-3.5 w-3.5" aria-hidden="true" />
                  {texts.copiedBadge}
                </>
              ) : (
                <>
                  <Copy className="h-3.5 w-3.5" aria-hidden="true" />
                  {texts.copyHandleBtn}
                </>
              )}
            </button>
          </p>
        )
      }
    >
      <div className="min-h-0 flex-1 space-y-4 overflow-y-auto p-5">
        <form className="flex gap-2" onSubmit={(event) => void actions.submitContactRequest(event)}>
          <div className="relative min-w-0 flex-1">
            <TextInput
              value={state.directoryQuery}
              placeholder={texts.friendsSearchPlaceholder}
              onChange={(event) => update({ directoryQuery: event.target.value })}
              data-testid="directory-query"
            />
            {state.directoryQuery !== "" && (
              <button
                type="button"
                aria-label={texts.cancel}
                className="absolute inset-y-0 right-2 flex items-center text-slate-500 hover:text-slate-200"
                onClick={() => update({ directoryQuery: "", directoryResults: [] })}
              >
                <X className="h-4 w-4" aria-hidden="true" />
              </button>
            )}
          </div>
          <Button type="submit" disabled={state.directoryQuery.trim() === ""}>
            {texts.sendFriendReqBtn}
          </Button>
        </form>
        <Notice tone="success" text={state.contactNotice} testId="contact-notice" />
        <Notice tone="error" text={state.contactError} testId="contact-error" />
        {directorySearchText(state.directoryQuery).length >= 2 && (
          <div className="rounded-xl border border-slate-800/80 bg-kv-panel-3">
            <DirectoryResults
              texts={texts}
              searching={state.directorySearching}
              results={state.directoryResults}
              friends={friendData}
              actions={actions}
              onOpenChat={(result) => actions.openContactChat(peerNodes, result.email, result.nickname)}
            />
          </div>
        )}
        <ContactLists
          texts={texts}
          view={state.contactsView}
          friends={friendData}
          peerNodes={peerNodes}
          filter={state.contactFilterText}
          callBlocked={callBusy(state)}
          actions={actions}
          onView={(contactsView) => update({ contactsView })}
          onFilter={(contactFilterText) => update({ contactFilterText })}
        />
      </div>
    </DialogFrame>
  );
}
