import type { UserSearchResult } from "../../requests/contacts";

export type ContactsView = "contacts" | "received" | "sent";

/** The contacts dialog's slice of the root state; it lives in memory only and survives closing the dialog. */
export interface ContactsState {
  contactsModalOpen: boolean;
  contactsView: ContactsView;
  handleCopied: boolean;
  directoryQuery: string;
  directoryResults: UserSearchResult[];
  directorySearching: boolean;
  contactFilterText: string;
  contactNotice: string;
  contactError: string;
}

export const initialContactsState: ContactsState = {
  contactsModalOpen: false,
  contactsView: "contacts",
  handleCopied: false,
  directoryQuery: "",
  directoryResults: [],
  directorySearching: false,
  contactFilterText: "",
  contactNotice: "",
  contactError: "",
};

/** What the end of a session empties: the dialog with its searches, results and notices. */
export const contactsWipe = (): ContactsState => ({ ...initialContactsState });
