// A faulty or hostile core service, played by rewriting the stand-in's answers in the browser.
import type { Page, Route } from "playwright-core";
import type { WebStack } from "./webHarness";

/** Passes the stand-in's answer to `path` on with `change` applied to its JSON, as that core service would send it. */
export async function rewrite(
  stack: WebStack,
  page: Page,
  path: string,
  change: (answer: Record<string, unknown[]>) => void,
) {
  await page.route(`**${path}*`, async (route: Route) => {
    const asked = new URL(route.request().url());
    const authorization = (await route.request().allHeaders()).authorization ?? "";
    const response = await fetch(`${stack.coreUrl}${asked.pathname}${asked.search}`, { headers: { authorization } });
    const answer = await response.json();
    if (response.ok) change(answer);
    await route.fulfill({ status: response.status, json: answer });
  });
}
