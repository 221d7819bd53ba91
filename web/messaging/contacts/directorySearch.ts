import { generations, otherwise, type Ticket } from "../../foundation/generations";
import type { UserSearchResult } from "../../requests/contacts";
import { directorySearchText } from "./contactMatching";
import type { ContactsState } from "./contactsState";

export const directoryDebounceMs = 250;

export interface Timers {
  setTimeout(run: () => void, delay: number): unknown;
  clearTimeout(id: unknown): void;
}

export interface DirectorySearchPort {
  search(ticket: Ticket, text: string): Promise<UserSearchResult[]>;
  show(patch: Partial<Pick<ContactsState, "directoryResults" | "directorySearching">>): void;
  timers: Timers;
}

const noop = () => undefined;

/**
 * Starts the debounced directory search for the current query and returns the cancel function that the next change
 * (or hiding the dialog) calls. Once cancelled, an answer already on its way is dropped. A quiet search (the same
 * text again, after the contacts changed) keeps the rows on screen until its answer replaces them.
 */
export function scheduleDirectorySearch(
  query: string,
  open: boolean,
  port: DirectorySearchPort,
  quiet = false,
): () => void {
  const text = directorySearchText(query);
  if (!open || text.length < 2) {
    port.show({ directoryResults: [], directorySearching: false });
    return noop;
  }
  if (!quiet) port.show({ directorySearching: true });
  let current = true;
  const timer = port.timers.setTimeout(() => {
    // a failed search shows no rows; one a lock or a session end overtook shows nothing at all
    otherwise(port.search(generations.ticket(), text), (): UserSearchResult[] => []).then(
      (results) => {
        if (current) port.show({ directoryResults: Array.isArray(results) ? results : [], directorySearching: false });
      },
      () => undefined,
    );
  }, directoryDebounceMs);
  return () => {
    current = false;
    port.timers.clearTimeout(timer);
  };
}
