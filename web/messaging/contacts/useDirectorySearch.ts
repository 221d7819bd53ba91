import { useEffect } from "react";
import type { MessagingStore } from "../messagingStore";
import type { ContactPorts } from "./contactPorts";
import { scheduleDirectorySearch } from "./directorySearch";

/** Runs the debounced directory search whenever the query or the dialog's visibility change. */
export function useDirectorySearch(store: MessagingStore, ports: ContactPorts, query: string, open: boolean): void {
  useEffect(
    () =>
      scheduleDirectorySearch(query, open, {
        search: ports.searchUsers,
        show: store.update,
        timers: ports.timers,
      }),
    [store, ports, query, open],
  );
}
