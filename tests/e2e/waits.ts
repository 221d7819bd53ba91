// Waits shared by the end-to-end tests. Each waits for something the user would see or a process would log. A wait
// for what the page polls is limited in polls, not seconds: a poll comes when its interval says however slow the
// machine, so a correct program passes on two loaded cores as on eight idle ones (a guard only stops polls that never
// come). Any other wait is bounded only by `hangGuardMs`, which a correct program never comes near; it names the hang
// instead of the test's own timeout.
import type { Locator, Page } from "playwright-core";
import { expect } from "vitest";
import type { RunningApp } from "./app-harness";

/** The bound of a wait that has no poll to count: only a hung program reaches it. */
export const hangGuardMs = 90_000;

/** A page driven by the browser tests, or the real window. */
export type Shown = Page | RunningApp;

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

const inPage = <T>(on: Shown, expression: string): Promise<T> =>
  "driver" in on ? on.driver.executeScript<T>(`return ${expression};`) : on.evaluate<T>(expression);

/**
 * Counts the page's answered requests to `resource` (a part of the URL) that start from now on, from the page's own
 * record of its requests.
 */
async function answersFromNow(on: Shown, resource: string): Promise<() => Promise<number>> {
  // The record keeps 250 requests unless told otherwise, and a long test makes more.
  const since = await inPage<number>(on, "(performance.setResourceTimingBufferSize(1_000_000), performance.now())");
  const pattern = JSON.stringify(resource);
  return () =>
    inPage<number>(
      on,
      `performance.getEntriesByType("resource").filter((entry) => entry.startTime > ${since} && entry.name.includes(${pattern})).length`,
    );
}

/**
 * Waits until `check` passes: an assertion, such as `async () => expect(await texts(page)).toEqual([...])`. Fails with
 * the check's own error once the page has had `polls` answers to `resource` requested after the wait began: the first
 * such poll carries any change the service had when the wait began, a later one leaves the page time to show it. So
 * begin the wait once the change is at the service, for instance when the sender's own page shows it.
 */
export async function untilPolled(
  on: Shown,
  resource: string,
  check: () => Promise<unknown> | unknown,
  polls = 2,
): Promise<void> {
  const answered = await answersFromNow(on, resource);
  const end = Date.now() + hangGuardMs;
  for (;;) {
    const seen = await answered();
    try {
      await check();
      return;
    } catch (error) {
      if (seen >= polls || Date.now() > end) {
        const why = `still so after ${seen} answers to ${resource}: ${(error as Error).message}`;
        throw new Error(why, { cause: error });
      }
    }
    await pause(250);
  }
}

/** Waits until the page has had `polls` answers to `resource` requested from now on: what they carry is shown. */
export async function afterPolls(on: Shown, resource: string, polls = 2): Promise<void> {
  const answered = await answersFromNow(on, resource);
  // One answer more than asked, so the last of those asked for has been shown.
  await until(async () => (await answered()) > polls, `${polls + 1} answers to ${resource}`, 250);
}

/**
 * Waits until `holds` is true, bounded only by the hang guard; for what follows an action without a poll. `everyMs`
 * is how often it looks, short where a passing state must be caught.
 */
export async function until(holds: () => Promise<boolean> | boolean, what: string, everyMs = 100): Promise<void> {
  const end = Date.now() + hangGuardMs;
  while (!(await holds())) {
    if (Date.now() > end) throw new Error(`${what}: not seen in ${hangGuardMs / 1000} s`);
    await pause(everyMs);
  }
}

/**
 * Waits until the stand-in core service at `coreUrl` (started with its test controls) has logged a request answered
 * after `time` (ms since the epoch): by then an answer it held until that time has gone out.
 */
export async function serviceAnsweredAfter(coreUrl: string, time: number): Promise<void> {
  await until(async () => {
    const { requests } = (await (await fetch(`${coreUrl}/__test/requests`)).json()) as { requests: { at: string }[] };
    return requests.some((entry) => Date.parse(entry.at) > time);
  }, "the core service answering");
}

/** The URL parts of the page's polls, as `untilPolled` and `afterPolls` take them. */
export const polled = {
  contacts: "/api/friends/list",
  groups: "/api/mesh/groups?",
  peers: "/api/mesh/peers",
  /** An open chat's or group's messages. */
  conversation: "/messages?",
  documents: "/api/documents/list",
  activeCall: "/api/mesh/calls/active",
  quorum: "/api/quorum/my-pending",
} as const;

/** A check for `untilPolled`: the browser page shows an element `locator` finds. */
export const shows = (locator: Locator) => async () =>
  expect(await locator.count(), `${locator} shown`).toBeGreaterThan(0);

/** A check for `untilPolled`: `locator` finds exactly `count` elements. */
export const counts = (locator: Locator, count: number) => async () =>
  expect(await locator.count(), `${locator} count`).toBe(count);
