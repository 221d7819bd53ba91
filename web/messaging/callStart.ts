// Starting a call, from a chat header or from the contacts dialog: one start at a time, none while a call is held.
import { generations, type Ticket } from "../foundation/generations";
import type { CallStart } from "../requests/calls";
import { messageOrOwnErrorText } from "../shared/errorText";
import type { MessagingRoot, MessagingStore } from "./messagingStore";

/** True while a call is held or being started: no other may start. */
export const callBusy = (state: Pick<MessagingRoot, "startingCall" | "activeCall">): boolean =>
  state.startingCall || state.activeCall !== null;

/** The node a new call starts from; null while a call is held or being started, or without an enrolled node. */
export function callingNode(state: Pick<MessagingRoot, "localNode" | "startingCall" | "activeCall">): string | null {
  const node = state.localNode?.id;
  return !node || callBusy(state) ? null : node;
}

export interface CallStartPorts {
  alert(text: string): void;
  /** Fetches the held call again once the start was answered. */
  refetchActiveCall(): Promise<unknown>;
}

/** Starts the call `dial` places from this node and holds it; a failure is said aloud unless a lock overtook it. */
export async function placeCall(
  store: MessagingStore,
  dial: (ticket: Ticket, node: string) => Promise<CallStart>,
  ports: CallStartPorts,
  ticket: Ticket = generations.ticket(),
): Promise<void> {
  const node = callingNode(store.get());
  if (node === null || !ticket.current) return;
  store.update({ startingCall: true });
  try {
    const started = await dial(ticket, node);
    // The caller's wrapped copy in the stored call gives the key back to whoever runs the call; this copy is not kept.
    started.sessionKey.fill(0);
    store.update({ activeCall: started.call });
    await ticket.keep(ports.refetchActiveCall());
  } catch (error) {
    // a call a lock overtook was hung up already: nothing to say
    if (ticket.current) ports.alert(messageOrOwnErrorText(error, "Error"));
  } finally {
    if (ticket.current) store.update({ startingCall: false });
  }
}
