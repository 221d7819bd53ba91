// The app in the real window, its microphone a 440 Hz PulseAudio sine source, beside a browser node that is its
// contact, with the chat between them open in the window.
import { execFileSync } from "node:child_process";
import { launchApp, type RunningApp } from "./app-harness";
import { polled, shows, until, untilPolled } from "./waits";
import { countOf, firstRun, waitFor } from "./windowSteps";
import { type BrowserNode, browserNode, corePost } from "./browserNodes";
import { startCoreForwarder } from "./coreForwarder";
import { startWebStack, type WebStack } from "./webHarness";

export const pactl = (...args: string[]) => execFileSync("pactl", args).toString().trim();

/** A record the page keeps in the host's secure store, parsed. */
async function storedRecord<T>(app: RunningApp, key: string): Promise<T> {
  const reply = await app.invoke("secure_store_get", { key });
  return JSON.parse(String(reply.value)) as T;
}

export interface LoggedRequest {
  path: string;
  body: Record<string, unknown> | null;
  at: string;
}

/** The requests the stand-in core service received, oldest first. */
export async function requestLog(stack: WebStack): Promise<LoggedRequest[]> {
  return (await (await fetch(`${stack.coreUrl}/__test/requests`)).json()).requests as LoggedRequest[];
}

export interface VoicePair {
  stack: WebStack;
  app: RunningApp;
  bea: BrowserNode;
  appNodeId: string;
  /** The window's own session token, for setting up its contacts and groups at the core service. */
  appToken: string;
  click(css: string): Promise<void>;
  appHas(css: string): Promise<boolean>;
  /** Syncs the app's node sent per second between two times. */
  syncRate(from: number, to: number): Promise<number>;
  close(): Promise<void>;
}

export async function startVoicePair(): Promise<VoicePair> {
  const previousSource = pactl("get-default-source");
  const tone = pactl("load-module", "module-sine-source", "source_name=kv_tone", "frequency=440", "rate=48000");
  pactl("set-default-source", "kv_tone");
  const stack = await startWebStack();
  const forwarder = await startCoreForwarder(stack.coreUrl);
  const proxy = { proxyType: "manual", httpProxy: `127.0.0.1:${forwarder.port}` };
  const app = await launchApp({ capabilities: { proxy } });
  const close = async () => {
    await app.close();
    await forwarder.close();
    await stack.close();
    pactl("set-default-source", previousSource);
    pactl("unload-module", tone);
  };
  try {
    await firstRun(app, stack.coreUrl);
    const session = await storedRecord<{ accessToken: string }>(app, "session");
    const appNodeId = (await storedRecord<{ id: string }>(app, "node_identity")).id;
    const bea = await browserNode(stack, "bea", "Bea");
    const request = await corePost(stack, "/api/friends/request", { nickname: bea.nickname }, session.accessToken);
    await corePost(stack, `/api/friends/${request.friendship_id}/accept`, undefined, bea.token);
    const click = async (css: string) => (await waitFor(app, css)).click();
    await click("[data-testid=tab-mesh]");
    await click(`[data-testid=peer-entry-${bea.nodeId}]`);
    await waitFor(app, "[data-testid=conversation]");
    return {
      stack,
      app,
      bea,
      appNodeId,
      appToken: session.accessToken,
      click,
      appHas: async (css) => (await countOf(app, css)) > 0,
      async syncRate(from, to) {
        const count = (await requestLog(stack)).filter((entry) => {
          const at = Date.parse(entry.at);
          return entry.path.endsWith("/sync") && entry.body?.node_id === appNodeId && at >= from && at < to;
        }).length;
        return count / ((to - from) / 1000);
      },
      close,
    };
  } catch (error) {
    await close();
    throw error;
  }
}

/** Places a call from the window to the browser node and answers it there; resolves once both are in the call. */
export async function startCall(pair: VoicePair): Promise<void> {
  await pair.click("[data-testid=call-button]");
  await waitFor(pair.app, "[data-testid=call-overlay]");
  await untilPolled(pair.bea.page, polled.activeCall, shows(pair.bea.page.getByTestId("call-answer")));
  await pair.bea.page.getByTestId("call-answer").click();
  await waitFor(pair.app, "[data-testid=call-mute]");
  await pair.bea.page.getByTestId("call-mute").waitFor();
}

/** Minimises the window, runs `during`, and brings the window back. */
export async function whileMinimised<T>(app: RunningApp, during: () => Promise<T>): Promise<T> {
  const id = app.windowId();
  execFileSync("xdotool", ["windowactivate", "--sync", id]);
  await until(async () => (await app.driver.executeScript("return document.visibilityState")) === "visible", "shown");
  execFileSync("xdotool", ["windowminimize", "--sync", id]);
  try {
    return await during();
  } finally {
    execFileSync("xdotool", ["windowactivate", "--sync", id]);
  }
}
