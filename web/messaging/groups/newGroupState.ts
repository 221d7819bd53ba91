/** The new-group dialog's slice of the root state. */
export interface NewGroupState {
  newGroupModalOpen: boolean;
  newGroupName: string;
  /** Ticked node ids in the order they were ticked, each once. */
  newGroupMembers: string[];
  creatingGroup: boolean;
}

export const initialNewGroupState: NewGroupState = {
  newGroupModalOpen: false,
  newGroupName: "",
  newGroupMembers: [],
  creatingGroup: false,
};

/** What the chat list's group button sets: the dialog opens empty. */
export const newGroupOpening: Partial<NewGroupState> = {
  newGroupModalOpen: true,
  newGroupName: "",
  newGroupMembers: [],
};

/** What the end of a session empties: the dialog and the members ticked in it. */
export const newGroupWipe = (): NewGroupState => ({ ...initialNewGroupState, newGroupMembers: [] });

/** A creation the lock ended no longer writes: its marker goes with it, the dialog's input stays. */
export const newGroupLockWipe = () => ({ creatingGroup: false }) satisfies Partial<NewGroupState>;
