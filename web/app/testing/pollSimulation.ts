import {
  QueryClient,
  QueryObserver,
  environmentManager,
  focusManager,
  notifyManager,
  timeoutManager,
} from "@tanstack/react-query";
import { startHeartbeat } from "../heartbeat";
import { type PollContext, type PollFetchers, polledQueries } from "../pollPlan";
import { VirtualClock } from "../../foundation/testing/virtualClock";

export type RequestCounts = Record<string, number>;

type Timers = Pick<VirtualClock, "setTimeout" | "clearTimeout" | "setInterval" | "clearInterval">;

// The query cache takes one timer provider for its life; this one hands each call to the clock of the running
// simulation, or to the real timers between simulations.
const realTimers: Timers = {
  setTimeout: (run, ms) => setTimeout(run, ms) as unknown as number,
  clearTimeout: (id) => clearTimeout(id as number),
  setInterval: (run, ms) => setInterval(run, ms) as unknown as number,
  clearInterval: (id) => clearInterval(id as number),
};
let currentTimers: Timers = realTimers;
timeoutManager.setTimeoutProvider({
  setTimeout: (run, ms) => currentTimers.setTimeout(run, ms),
  clearTimeout: (id) => currentTimers.clearTimeout(id),
  setInterval: (run, ms) => currentTimers.setInterval(run, ms),
  clearInterval: (id) => currentTimers.clearInterval(id),
});

/**
 * Runs the nine polls and the heartbeat as the root sets them up for one state, on a virtual clock, and counts the
 * requests each one makes in the given simulated time. The page is visible or hidden as asked.
 */
export async function simulatePolling(
  ctx: PollContext,
  options: { hidden: boolean; heartbeat: boolean; durationMs: number },
): Promise<RequestCounts> {
  const clock = new VirtualClock();
  const counts: RequestCounts = {};
  const count = (name: string) => {
    counts[name] = (counts[name] ?? 0) + 1;
  };
  const answer =
    <T>(name: string, value: T) =>
    () => {
      count(name);
      return Promise.resolve(value);
    };
  const fetchers: PollFetchers = {
    listDocuments: answer("listDocuments", []),
    fetchDocspaceTree: answer("fetchDocspaceTree", {}),
    listMeshPeers: answer("listMeshPeers", []),
    fetchFriends: answer("fetchFriends", {}),
    listMeshMessages: answer("listMeshMessages", { messages: [], hasMore: false }),
    listGroups: answer("listGroups", []),
    listGroupMessages: answer("listGroupMessages", { messages: [], hasMore: false }),
    fetchActiveCall: answer("fetchActiveCall", null),
    fetchPendingQuorum: answer("fetchPendingQuorum", []),
  };

  environmentManager.setIsServer(() => false);
  currentTimers = clock;
  notifyManager.setScheduler((run) => run());
  focusManager.setFocused(!options.hidden);
  const client = new QueryClient();
  const stops: (() => void)[] = [];
  try {
    const queries = polledQueries(ctx, fetchers, (queryKey) => void client.invalidateQueries({ queryKey }));
    for (const query of queries) {
      const observer = new QueryObserver(client, query);
      stops.push(observer.subscribe(() => undefined));
    }
    if (options.heartbeat && ctx.signedIn && ctx.nodeId) {
      stops.push(
        startHeartbeat(
          {
            nodeId: ctx.nodeId,
            send: answer("sendHeartbeat", {}),
            succeeded: () => Promise.resolve(),
            failed: () => Promise.resolve(),
          },
          clock as never,
        ),
      );
    }
    await clock.advance(options.durationMs);
    return counts;
  } finally {
    for (const stop of stops) stop();
    client.clear();
    focusManager.setFocused(undefined);
    currentTimers = realTimers;
    environmentManager.setIsServer(() => typeof window === "undefined");
  }
}

/** The most requests a poll with this interval may make in the given time: one at the start, one per interval. */
export function scheduleAllows(intervalMs: number, durationMs: number): number {
  return 1 + Math.floor(durationMs / intervalMs);
}
