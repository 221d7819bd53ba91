import { useMemo, useSyncExternalStore } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { Check, Users } from "lucide-react";
import type { MeshPeer } from "../../requests/mesh";
import type { MessagingStore } from "../messagingStore";
import type { UiTexts } from "../../shared/texts";
import { Button, cx, DialogFrame, TextInput } from "../../shared/ui";
import { allSelected, canCreateGroup, memberCandidates, toggleAllMembers, toggleMember } from "./groupMembers";
import { createSubmitNewGroup, type GroupRequests, type NewGroupPorts, newGroupPorts } from "./submitNewGroup";
import { WindowedList } from "../../shared/WindowedList";
import { withWholeNames } from "../../shared/wholeTerms";

const peerKey = (peer: MeshPeer) => peer.node_id;
const memberRowHeight = 64;

export interface NewGroupModalProps {
  store: MessagingStore;
  texts: UiTexts;
  peerNodes: readonly MeshPeer[];
  services: GroupRequests & Pick<NewGroupPorts, "alert">;
  ports?: NewGroupPorts;
}

/** The dialog that names a new group and ticks its member nodes. */
export function NewGroupModal({ store, texts, peerNodes, services, ports }: NewGroupModalProps) {
  const queryClient = useQueryClient();
  const state = useSyncExternalStore(store.subscribe, store.get, store.get);
  const submit = useMemo(
    () => createSubmitNewGroup(store, ports ?? newGroupPorts(services, queryClient)),
    [store, ports, services, queryClient],
  );
  if (!state.newGroupModalOpen) return null;

  const candidates = memberCandidates(peerNodes, state.localNode?.id);
  const selected = state.newGroupMembers;
  const close = () => store.update({ newGroupModalOpen: false });
  return (
    <DialogFrame
      titleId="new-group-title"
      testId="new-group-modal"
      icon={<Users className="h-5 w-5 shrink-0 text-violet-300" aria-hidden="true" />}
      title={texts.newGroupModalTitle}
      sub={<p className="text-xs text-slate-400">{withWholeNames(texts.newGroupModalSub)}</p>}
      closeLabel={texts.cancel}
      onClose={close}
    >
      <form className="flex min-h-0 flex-col" onSubmit={(event) => void submit(event)}>
        <div className="min-h-0 flex-1 space-y-4 overflow-y-auto p-5">
          <label className="block space-y-1.5">
            <span className="text-xs font-semibold text-slate-300">{texts.groupNameLabel}</span>
            <TextInput
              required
              name="groupName"
              value={state.newGroupName}
              placeholder={texts.groupNamePlaceholder}
              onChange={(event) => store.update({ newGroupName: event.target.value })}
            />
          </label>
          <div className="flex items-center justify-between">
            <span className="text-xs font-semibold text-slate-300" data-testid="member-heading">
              {texts.selectMemberNodes} ({selected.length} {texts.selectedWord})
            </span>
            {candidates.length > 0 && (
              <button
                type="button"
                className="text-xs font-semibold text-sky-300 hover:text-sky-200"
                data-testid="toggle-all-members"
                onClick={() => store.update({ newGroupMembers: toggleAllMembers(selected, candidates) })}
              >
                {allSelected(selected, candidates) ? texts.deselectAll : texts.selectAll}
              </button>
            )}
          </div>
          {candidates.length === 0 ? (
            <p className="px-4 py-6 text-center text-sm text-slate-500">{texts.noPeersForGroup}</p>
          ) : (
            <WindowedList
              as="ul"
              className="divide-y divide-slate-800/70 rounded-xl border border-slate-800/80"
              items={candidates}
              keyOf={peerKey}
              estimate={memberRowHeight}
              render={(peer) => {
                const ticked = selected.includes(peer.node_id);
                return (
                  <li data-testid="member-row">
                    <label
                      className={cx(
                        "flex cursor-pointer items-center gap-3 px-4 py-3",
                        ticked ? "bg-violet-500/10" : "hover:bg-slate-800/40",
                      )}
                    >
                      <div className="min-w-0 flex-1">
                        <p className="truncate text-sm text-slate-100">{peer.name || peer.node_id}</p>
                        <p className="truncate text-xs text-slate-400">
                          {peer.owner_email} ·{" "}
                          {peer.runtime_status === "online" ? texts.onlineStatus : texts.offlineStatus}
                        </p>
                      </div>
                      <span className="relative flex h-5 w-5 shrink-0 items-center justify-center">
                        <input
                          type="checkbox"
                          checked={ticked}
                          onChange={() => store.update({ newGroupMembers: toggleMember(selected, peer.node_id) })}
                          className="peer h-5 w-5 cursor-pointer appearance-none rounded-md border border-slate-600 bg-slate-900/70 transition-colors checked:border-violet-400 checked:bg-violet-500 focus-visible:ring-2 focus-visible:ring-violet-400/60 focus-visible:outline-none"
                        />
                        <Check
                          className="pointer-events-none absolute h-3.5 w-3.5 text-white opacity-0 peer-checked:opacity-100"
                          aria-hidden="true"
                        />
                      </span>
                    </label>
                  </li>
                );
              }}
            />
          )}
        </div>
        <footer className="grid grid-cols-2 gap-3 border-t border-slate-800/80 px-5 py-4">
          <Button tone="secondary" onClick={close}>
            {texts.cancel}
          </Button>
          <Button type="submit" disabled={!canCreateGroup(state.newGroupName, selected, state.creatingGroup)}>
            {state.creatingGroup ? texts.creatingGroupBtn : texts.createGroupBtn}
          </Button>
        </footer>
      </form>
    </DialogFrame>
  );
}
