// The group header's delete (creator) or leave (member), after a confirmation.
import { generations } from "../foundation/generations";
import type { MeshGroup } from "../requests/groups";
import { detailErrorText } from "../shared/errorText";
import { textsFor } from "../shared/texts";
import type { MessagingContext } from "./messagingContext";

export const ownsGroup = (group: MeshGroup, nodeId: string | null | undefined) =>
  !!nodeId && group.creator_node_id === nodeId;

export function createGroupActions({ store, services, refetch }: MessagingContext) {
  function deleteOrLeaveGroupConfirm(group: MeshGroup): void {
    const state = store.get();
    const node = state.localNode?.id;
    if (!node) return;
    const texts = textsFor(state.uiLanguage);
    const owner = ownsGroup(group, node);
    store.update({
      pendingConfirm: {
        title: owner ? texts.deleteGroupBtn : texts.leaveGroupBtn,
        message: `${owner ? texts.confirmDeleteGroup : texts.confirmLeaveGroup} (${group.name})`,
        onConfirm: async () => {
          const ticket = generations.ticket();
          try {
            await ticket.keep(services.deleteOrLeaveGroup(ticket, group.id, node));
            if (store.get().selectedGroup?.id === group.id) store.update({ selectedGroup: null });
            await refetch.groupList();
          } catch (error) {
            if (ticket.current) services.alert(detailErrorText(error, "Error"));
          }
        },
      },
    });
  }

  return { deleteOrLeaveGroupConfirm };
}
