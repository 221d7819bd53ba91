import { generations, type Ticket } from "../../foundation/generations";
import type { QueryClient } from "@tanstack/react-query";
import type { MeshGroup } from "../../requests/groups";
import { detailErrorText } from "../../shared/errorText";
import type { MessagingStore } from "../messagingStore";

/** The core-service request of the new-group dialog. */
export interface GroupRequests {
  createGroup(
    ticket: Ticket,
    name: string,
    creatorNodeId: string,
    memberNodeIds: string[],
  ): Promise<MeshGroup | undefined>;
}

export interface NewGroupPorts extends GroupRequests {
  refetchGroups(): Promise<unknown>;
  alert(text: string): void;
}

export function newGroupPorts(requests: GroupRequests & Pick<NewGroupPorts, "alert">, queryClient: QueryClient) {
  return {
    createGroup: requests.createGroup,
    alert: requests.alert,
    refetchGroups: () => queryClient.refetchQueries({ queryKey: ["mesh-groups"] }),
  };
}

/** Creates the group from the dialog's name and ticks, then opens its chat; a failure keeps the dialog's input. */
export function createSubmitNewGroup(store: MessagingStore, ports: NewGroupPorts) {
  return async function submitNewGroup(event?: { preventDefault(): void }): Promise<void> {
    event?.preventDefault();
    const { newGroupName, newGroupMembers, localNode, creatingGroup } = store.get();
    const name = newGroupName.trim();
    if (name === "" || !localNode || newGroupMembers.length === 0 || creatingGroup) return;
    const ticket = generations.ticket();
    store.update({ creatingGroup: true });
    try {
      const group = await ticket.keep(ports.createGroup(ticket, name, localNode.id, [...newGroupMembers]));
      store.update({ newGroupName: "", newGroupMembers: [], newGroupModalOpen: false });
      // a lock or a session end meanwhile: the group is not opened over the gate or in another account
      await ticket.keep(ports.refetchGroups());
      // An answer without a group record leaves the chat as it was: the list shows the new group.
      if (group?.id) store.update({ selectedPeer: null, selectedGroup: group });
    } catch (error) {
      if (ticket.current) ports.alert(detailErrorText(error, "Impossibile creare il gruppo PQC."));
    } finally {
      if (ticket.current) store.update({ creatingGroup: false });
    }
  };
}
