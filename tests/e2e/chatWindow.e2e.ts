import { type ChildProcess, execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { LanguageTable } from "../../web/shared/texts";
import { launchApp, repoRoot, type RunningApp } from "./app-harness";
import { befriend, type BrowserNode, browserNode, openChat, sendText } from "./browserNodes";
import { startCoreForwarder } from "./coreForwarder";
import { startWebStack, type WebStack } from "./webHarness";
import { afterPolls, polled, untilPolled } from "./waits";
import { firstRun, shot, type, waitFor } from "./windowSteps";

const daemonBinary = join(repoRoot, "build/test/tests/native/kv_fake_notification_daemon");
const secret = "testo riservato dal browser";

/** The stand-in notification service on this test's session bus; it logs what it is sent. */
async function startNotificationDaemon(): Promise<{ received(): { title: string; body: string }[]; stop(): void }> {
  const log = join(mkdtempSync(join(tmpdir(), "kv-notify-")), "notifications.jsonl");
  const daemon: ChildProcess = spawn(daemonBinary, [log], { stdio: ["ignore", "pipe", "inherit"] });
  await new Promise<void>((done, fail) => {
    daemon.stdout?.on("data", (chunk: Buffer) => chunk.toString().includes("ready") && done());
    daemon.once("exit", (code) => fail(new Error(`notification daemon exited with ${code}`)));
  });
  return {
    received: () =>
      existsSync(log)
        ? readFileSync(log, "utf8")
            .trim()
            .split("\n")
            .filter(Boolean)
            .map((line) => JSON.parse(line))
        : [],
    stop: () => void daemon.kill(),
  };
}

// What the window shows after its own action; what another node changed is waited for in polls.
const soon = <T>(read: () => Promise<T> | T) => expect.poll(read);

let stack: WebStack;
let forwarder: Awaited<ReturnType<typeof startCoreForwarder>>;
let daemon: Awaited<ReturnType<typeof startNotificationDaemon>>;
let app: RunningApp;
let bea: BrowserNode;

beforeAll(async () => {
  stack = await startWebStack();
  forwarder = await startCoreForwarder(stack.coreUrl);
  daemon = await startNotificationDaemon();
  bea = await browserNode(stack, "bea");
});
afterAll(async () => {
  await app?.close();
  daemon?.stop();
  await forwarder?.close();
  await stack?.close();
});

const stored = async (key: string) => JSON.parse(String((await app.invoke("secure_store_get", { key })).value));

describe("chat in the real window", () => {
  it("exchanges a message each way with a browser node and notifies the desktop without the text", async () => {
    // The test build asks for the core service at its compiled-in address; the proxy sends it to the stand-in.
    app = await launchApp({
      capabilities: { proxy: { proxyType: "manual", httpProxy: `127.0.0.1:${forwarder.port}` } },
    });
    await firstRun(app, stack.coreUrl);
    const token = (await stored("session")).accessToken as string;
    const nodeId = (await stored("node_identity")).id as string;
    await befriend(stack, { token }, bea);

    await openChat(bea, `peer-entry-${nodeId}`);
    await sendText(bea, secret);
    // The body is the fixed text of the window's language, which follows the system's.
    const bodies = Object.values(LanguageTable).map((texts) => texts.notifMsgBody);
    await untilPolled(app, polled.peers, () => expect(daemon.received()).toHaveLength(1));
    const [note] = daemon.received();
    expect(note.title).toBe("🔐 KV Chat · bea desk");
    expect(bodies).toContain(note.body);
    expect(JSON.stringify(note)).not.toContain("riservato");
    await soon(() => execFileSync("xdotool", ["getwindowname", app.windowId()]).toString().trim()).toBe(
      "(1) Kestravale · Quantum-Safe Endpoint",
    );

    await (await waitFor(app, "[data-testid=tab-mesh]")).click();
    await (await waitFor(app, `[data-testid=peer-entry-${bea.nodeId}]`)).click();
    await soon(async () => {
      const shown = await app.driver.findElements(By.css("[data-testid=message-text]"));
      return Promise.all(shown.map((element) => element.getText()));
    }).toEqual([secret]);
    await type(app, "[data-testid=composer-input]", "risposta dalla finestra");
    await (await waitFor(app, "[data-testid=composer-send]")).click();
    await soon(async () => {
      const shown = await app.driver.findElements(By.css("[data-testid=message-text]"));
      return Promise.all(shown.map((element) => element.getText()));
    }).toEqual([secret, "risposta dalla finestra"]);
    await untilPolled(bea.page, polled.conversation, async () =>
      expect(await bea.page.getByTestId("message-text").allTextContents()).toEqual([secret, "risposta dalla finestra"]),
    );
    await soon(() => execFileSync("xdotool", ["getwindowname", app.windowId()]).toString().trim()).toBe(
      "Kestravale · Quantum-Safe Endpoint",
    );
    await shot(app, "chat-05-window");
    expect(daemon.received()).toHaveLength(1);
  });

  it("leaves a message unread while another window is in front, and reads it once the window has the focus again", async () => {
    const title = () => execFileSync("xdotool", ["getwindowname", app.windowId()]).toString().trim();
    const shown = async () => {
      const texts = await app.driver.findElements(By.css("[data-testid=message-text]"));
      return Promise.all(texts.map((element) => element.getText()));
    };
    const other = spawn("xmessage", ["-center", "another window"]);
    try {
      await soon(() =>
        execFileSync("sh", ["-c", "xdotool search --name '^xmessage$' || true"]).toString().trim(),
      ).not.toBe("");
      const front = execFileSync("xdotool", ["search", "--name", "^xmessage$"]).toString().trim().split("\n")[0];
      execFileSync("xdotool", ["windowactivate", "--sync", front]);
      await soon(() => app.driver.executeScript("return document.hasFocus()")).toBe(false);
      await sendText(bea, "mentre guardi altrove");
      await untilPolled(app, polled.peers, () => expect(title()).toBe("(1) Kestravale · Quantum-Safe Endpoint"));
      await soon(() => daemon.received().length).toBe(2);
      // The chat stays on screen behind the other window, but nothing is fetched, so nothing is marked read: the
      // polls that would follow such a fetch show no change.
      await afterPolls(app, polled.peers);
      expect(await shown()).not.toContain("mentre guardi altrove");
      expect(title()).toBe("(1) Kestravale · Quantum-Safe Endpoint");
      execFileSync("xdotool", ["windowactivate", "--sync", app.windowId()]);
      await soon(shown).toContain("mentre guardi altrove");
      await soon(title).toBe("Kestravale · Quantum-Safe Endpoint");
    } finally {
      other.kill();
    }
  });
});
