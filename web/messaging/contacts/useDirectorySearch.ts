import { useEffect, useRef } from "react";
import type { FriendList } from "../../requests/contacts";
import type { MessagingStore } from "../messagingStore";
import type { ContactPorts } from "./contactPorts";
import { scheduleDirectorySearch } from "./directorySearch";

/**
 * Runs the debounced directory search whenever the query or the dialog's visibility change, and quietly again when
 * the polled contacts change: a request accepted, declined or cancelled on either side changes the relation each
 * row offers.
 */
export function useDirectorySearch(
  store: MessagingStore,
  ports: ContactPorts,
  query: string,
  open: boolean,
  contacts: FriendList,
): void {
  const last = useRef<{ query: string; open: boolean } | null>(null);
  useEffect(() => {
    const quiet = last.current?.query === query && last.current.open === open;
    last.current = { query, open };
    return scheduleDirectorySearch(
      query,
      open,
      { search: ports.searchUsers, show: store.update, timers: ports.timers },
      quiet,
    );
  }, [store, ports, query, open, contacts]);
}
