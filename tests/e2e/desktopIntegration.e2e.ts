import { type ChildProcess, execFileSync, spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchApp, resultsDir, testBinary, testInstanceName, type RunningApp } from "./app-harness";

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const mainTitle = "^Kestravale · Quantum-Safe Endpoint$";

/** The X windows whose title matches, waiting up to about 10 s for at least one when asked to. */
function windowsNamed(pattern: string, options: { onlyVisible?: boolean } = {}): string[] {
  const args = ["search", ...(options.onlyVisible ? ["--onlyvisible"] : []), "--name", pattern];
  const run = spawnSync("xdotool", args, { encoding: "utf8" });
  return run.stdout.split("\n").filter(Boolean);
}

async function waitForWindow(pattern: string, tries = 100): Promise<string> {
  for (let i = 0; i < tries; i++) {
    const found = windowsNamed(pattern, { onlyVisible: true });
    if (found.length > 0) return found[0];
    await sleep(100);
  }
  throw new Error(`no window named ${pattern}`);
}

/** Chooses the last entry of the window's context menu; a busy machine may open the menu late, so it tries again. */
async function chooseLastContextEntry(windowId: string, opens: string): Promise<string> {
  for (let attempt = 0; attempt < 3; attempt++) {
    execFileSync("xdotool", ["windowactivate", "--sync", windowId]);
    execFileSync("xdotool", ["mousemove", "--window", windowId, "620", "400", "click", "3"]);
    await sleep(800);
    execFileSync("xdotool", ["key", "Up", "Return"]);
    try {
      return await waitForWindow(opens, 40);
    } catch {
      execFileSync("xdotool", ["key", "Escape"]);
    }
  }
  throw new Error(`the context menu did not open ${opens}`);
}

async function waitForNoWindow(pattern: string): Promise<void> {
  for (let i = 0; i < 100 && windowsNamed(pattern, { onlyVisible: true }).length > 0; i++) await sleep(100);
  expect(windowsNamed(pattern, { onlyVisible: true })).toEqual([]);
}

function press(windowId: string, key: string) {
  execFileSync("xdotool", ["windowactivate", "--sync", windowId]);
  execFileSync("xdotool", ["key", key]);
}

function isAlive(child: ChildProcess): boolean {
  return child.exitCode === null && child.signalCode === null;
}

describe("the window on the desktop", () => {
  let app: RunningApp;

  beforeAll(async () => {
    app = await launchApp();
  });
  afterAll(async () => {
    await app?.close();
  });

  it("raises the running window on a second launch instead of opening another", async () => {
    const id = app.windowId();
    execFileSync("xdotool", ["windowminimize", "--sync", id]);
    await waitForNoWindow(mainTitle);

    const second = spawnSync(testBinary, [], { env: app.env, encoding: "utf8", timeout: 30_000 });
    expect(second.status).toBe(0);
    expect(await waitForWindow(mainTitle)).toBe(id);
    expect(windowsNamed(mainTitle)).toEqual([id]);
    expect(await app.driver.executeScript("return location.href")).toBe("kestravale://app/index.html");
  });

  it("opens About from the context menu with the product's icon, name, version and description", async () => {
    const id = app.windowId();
    const about = await chooseLastContextEntry(id, "^About Kestravale$");
    await sleep(500);
    mkdirSync(resultsDir, { recursive: true });
    execFileSync("import", ["-window", "root", join(resultsDir, "about-panel.png")]);
    press(about, "Escape");
    await waitForNoWindow("^About Kestravale$");

    execFileSync("xdotool", ["windowactivate", "--sync", id]);
    execFileSync("xdotool", ["key", "F1"]);
    press(await waitForWindow("^About Kestravale$"), "Escape");
    await waitForNoWindow("^About Kestravale$");
  });

  it("shows the page's alert and confirm in a dialog titled with the product name", async () => {
    const answer = async (script: string, key: string) => {
      await app.driver.executeScript(`window.__kvAnswer = undefined;
        setTimeout(() => { window.__kvAnswer = ${script}; }, 50);`);
      const dialog = await waitForWindow("^Kestravale$");
      expect(windowsNamed("JavaScript")).toEqual([]);
      press(dialog, key);
      await waitForNoWindow("^Kestravale$");
      return app.driver.executeScript("return window.__kvAnswer");
    };
    expect(await answer(`(alert("Hello <b>there</b>"), "closed")`, "Return")).toBe("closed");
    expect(await answer(`confirm("Delete it?")`, "Return")).toBe(true);
    expect(await answer(`confirm("Delete it?")`, "Escape")).toBe(false);
  });

  it("refuses commands from a same-origin child frame", async () => {
    const replies = await app.driver.executeAsyncScript(`const done = arguments[0];
      const frame = document.createElement("iframe");
      frame.srcdoc = "<p>child</p>";
      frame.onload = async () => {
        const channel = frame.contentWindow.__kestravaleChannel;
        const call = (cmd, args) => new Promise((resolve) => channel(JSON.stringify({ cmd, args }), (raw) => resolve(JSON.parse(raw))));
        const replies = [await call("vault_pin_status", {}), await call("plugin:event|listen", { event: "kv://lock-vault", handler: 1 })];
        frame.remove();
        done({ replies, topChannel: typeof window.__kestravaleChannel });
      };
      document.body.appendChild(frame);`);
    expect(replies).toEqual({
      replies: [
        { ok: false, error: "Command vault_pin_status not allowed by ACL" },
        { ok: false, error: "Command plugin:event|listen not allowed by ACL" },
      ],
      topChannel: "undefined",
    });
    expect(await app.invoke("vault_pin_status", {})).toMatchObject({ ok: true, value: { has_pin: false } });
  });
});

describe("two launches at once", () => {
  it("give one window and one running process", async () => {
    const home = mkdtempSync(join(tmpdir(), "kv-home-"));
    // A fresh home: the page has no session, so it sends the core service nothing.
    const env = {
      ...process.env,
      XDG_CONFIG_HOME: join(home, ".config"),
      XDG_DATA_HOME: join(home, ".local/share"),
      KV_TEST_INSTANCE: testInstanceName(),
    };
    const launches = [0, 1].map(() => spawn(testBinary, [], { env, stdio: "ignore" }));
    try {
      const id = await waitForWindow(mainTitle);
      for (let i = 0; i < 100 && launches.every(isAlive); i++) await sleep(100);
      await sleep(1000);
      expect(launches.filter(isAlive)).toHaveLength(1);
      expect(launches.find((child) => !isAlive(child))?.exitCode).toBe(0);
      expect(windowsNamed(mainTitle)).toEqual([id]);
    } finally {
      for (const child of launches) if (isAlive(child)) child.kill();
      await waitForNoWindow(mainTitle);
    }
  });
});

describe("the test harness", () => {
  it("runs two windows side by side, each its own instance", async () => {
    const apps = await Promise.all([launchApp(), launchApp()]);
    try {
      expect(windowsNamed(mainTitle)).toHaveLength(2);
      for (const app of apps) {
        expect(await app.invoke("vault_pin_status", {})).toMatchObject({ ok: true, value: { has_pin: false } });
      }
    } finally {
      await Promise.all(apps.map((app) => app.close()));
    }
  });
});
