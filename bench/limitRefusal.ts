// One byte over the per-file limit, chosen where the measured file was: the window must refuse it
// with the limit's text before reading any of it, and no request for it may reach the stand-in.
import type { RunningApp } from "../tests/e2e/app-harness";
import { pageUntil } from "./windowMeasure";
import { LanguageTable } from "../web/shared/texts";
import { perFileLimitBytes, withFileLimit } from "../web/shared/fileLimit";

const overLimitBytes = perFileLimitBytes + 1;
const grouped = (bytes: number) => bytes.toLocaleString("en-US");

/**
 * Builds the file in the page from one MiB part repeated, so it costs no more memory than that,
 * and marks any read of it; then hands it to the chooser as a user's choice would. The page's
 * alerts are taken down meanwhile: the host's own dialog for them is out of the driver's reach.
 */
const chooseOverLimit = `
  const [selector, bytes] = arguments;
  window.__kvAlerts = [];
  window.__kvOwnAlert = window.alert;
  window.alert = (text) => window.__kvAlerts.push(String(text));
  const mib = new Blob([new Uint8Array(1 << 20)]);
  const parts = Array.from({ length: Math.floor(bytes / (1 << 20)) }, () => mib);
  parts.push(new Uint8Array(bytes % (1 << 20)));
  const file = new File(parts, "over-limit.bin", { type: "application/octet-stream" });
  window.__kvOverLimitRead = false;
  for (const name of ["slice", "arrayBuffer", "stream", "text"]) {
    const own = file[name].bind(file);
    file[name] = (...args) => { window.__kvOverLimitRead = true; return own(...args); };
  }
  const input = document.querySelector(selector);
  const transfer = new DataTransfer();
  transfer.items.add(file);
  input.files = transfer.files;
  // the read can only be watched on this very object
  const watched = input.files[0] === file;
  input.dispatchEvent(new Event("change", { bubbles: true }));
  return { size: file.size, watched };`;

/** Prints the limit line; throws, failing the benchmark, when the file was not refused as it must be. */
export async function checkLimitRefusal(
  app: RunningApp,
  coreUrl: string,
  place: { chooser: string; path: string; sentBytes: number },
): Promise<void> {
  await fetch(`${coreUrl}/__test/requests`, { method: "DELETE" });
  const chosen = (await app.driver.executeScript(chooseOverLimit, place.chooser, overLimitBytes)) as {
    size: number;
    watched: boolean;
  };
  await pageUntil(app, "window.__kvAlerts.length > 0", 60_000);
  const { alerts, read } = (await app.driver.executeScript(
    "window.alert = window.__kvOwnAlert; return { alerts: window.__kvAlerts, read: window.__kvOverLimitRead };",
  )) as { alerts: string[]; read: boolean };
  const { requests } = (await (await fetch(`${coreUrl}/__test/requests`)).json()) as { requests: { path: string }[] };
  const posted = requests.filter((request) => request.path === place.path).length;
  const limitTexts = Object.values(LanguageTable).map((texts) => withFileLimit(texts.kestraSendLimitAlert));
  const faults = [
    chosen.size !== overLimitBytes && `the file chosen held ${grouped(chosen.size)} bytes`,
    !chosen.watched && "the chooser holds another object than the watched file",
    (alerts.length !== 1 || !limitTexts.includes(alerts[0])) &&
      `the window said ${JSON.stringify(alerts)} instead of the limit's text`,
    read && "the file was read",
    posted > 0 && `${posted} request(s) to ${place.path} reached the stand-in`,
  ].filter((fault): fault is string => typeof fault === "string");
  if (faults.length > 0) throw new Error(`one byte over the limit was not refused: ${faults.join("; ")}`);
  console.log(`limit: ${grouped(place.sentBytes)} bytes sent; ${grouped(overLimitBytes)} refused before reading`);
}
