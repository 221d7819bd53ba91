import { type ChildProcess, execFileSync, spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchApp, resultsDir, testBinary, testInstanceName, type RunningApp } from "./app-harness";
import { hangGuardMs, until } from "./waits";

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const mainTitle = "^Kestravale · Quantum-Safe Endpoint$";

/** The X windows whose title matches. */
function windowsNamed(pattern: string, options: { onlyVisible?: boolean } = {}): string[] {
  const args = ["search", ...(options.onlyVisible ? ["--onlyvisible"] : []), "--name", pattern];
  const run = spawnSync("xdotool", args, { encoding: "utf8" });
  return run.stdout.split("\n").filter(Boolean);
}

async function waitForWindow(pattern: string): Promise<string> {
  await until(() => windowsNamed(pattern, { onlyVisible: true }).length > 0, `a window named ${pattern}`);
  return windowsNamed(pattern, { onlyVisible: true })[0];
}

/** Chooses the last entry of the window's context menu. */
async function chooseLastContextEntry(windowId: string, opens: string): Promise<string> {
  await chooseContextEntry(windowId, [620, 400], ["Up", "Return"]);
  return waitForWindow(opens);
}

async function waitForNoWindow(pattern: string): Promise<void> {
  await until(() => windowsNamed(pattern, { onlyVisible: true }).length === 0, `no window named ${pattern}`);
}

function press(windowId: string, key: string) {
  execFileSync("xdotool", ["windowactivate", "--sync", windowId]);
  execFileSync("xdotool", ["key", key]);
}

/** The pop-ups shown on the display, such as a menu: mapped windows the window manager leaves alone. */
function shownPopups(): string[] {
  const children = execFileSync("xwininfo", ["-root", "-children"]).toString().split("\n");
  return children
    .map((line) => line.trim().split(" ")[0])
    .filter((id) => id.startsWith("0x"))
    .filter((id) => {
      const info = spawnSync("xwininfo", ["-id", id], { encoding: "utf8" }).stdout;
      return info.includes("Map State: IsViewable") && info.includes("Override Redirect State: yes");
    });
}

/** Opens the context menu at a point of the window and, once it shows, activates the entry reached with `keys`. */
async function chooseContextEntry(windowId: string, at: [number, number], keys: string[]): Promise<void> {
  const before = shownPopups();
  execFileSync("xdotool", ["windowactivate", "--sync", windowId]);
  execFileSync("xdotool", ["mousemove", "--window", windowId, String(at[0]), String(at[1]), "click", "3"]);
  await until(() => shownPopups().some((id) => !before.includes(id)), "the context menu");
  execFileSync("xdotool", ["key", ...keys]);
}

/** Switches the page's language through its picker and waits until the page shows it. */
async function chooseLanguage(app: RunningApp, code: string): Promise<void> {
  const picker = await app.driver.findElement(By.css("[data-testid=language-picker]"));
  await picker.findElement(By.css(`option[value="${code}"]`)).click();
  await until(
    async () => (await app.driver.executeScript("return document.documentElement.lang")) === code,
    `the page in ${code}`,
  );
}

/** Starts the web view's download of a small file, as the preview's export does. */
async function startDownload(app: RunningApp, name: string): Promise<void> {
  await app.driver.executeScript(
    `const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob(["exported"]));
    link.download = arguments[0];
    document.body.appendChild(link);
    link.click();
    link.remove();`,
    name,
  );
}

function screenshot(name: string) {
  mkdirSync(resultsDir, { recursive: true });
  execFileSync("import", ["-window", "root", join(resultsDir, name)]);
}

function isAlive(child: ChildProcess): boolean {
  return child.exitCode === null && child.signalCode === null;
}

describe("the window on the desktop", () => {
  let app: RunningApp;
  const home = mkdtempSync(join(tmpdir(), "kv-home-"));
  const consoleLog = join(home, "console.log");

  beforeAll(async () => {
    // The save dialog opens in the home folder: the test's own.
    app = await launchApp({ home, consoleLog, env: { HOME: home } });
  });
  afterAll(async () => {
    await app?.close();
  });

  it("raises the running window on a second launch instead of opening another", async () => {
    const id = app.windowId();
    execFileSync("xdotool", ["windowminimize", "--sync", id]);
    await waitForNoWindow(mainTitle);

    const second = spawnSync(testBinary, [], { env: app.env, encoding: "utf8", timeout: hangGuardMs });
    expect(second.status).toBe(0);
    expect(await waitForWindow(mainTitle)).toBe(id);
    expect(windowsNamed(mainTitle)).toEqual([id]);
    expect(await app.driver.executeScript("return location.href")).toBe("kestravale://app/index.html");
  });

  it("opens About, in the page's language, from the context menu and F1", async () => {
    const id = app.windowId();
    await chooseLanguage(app, "it");
    execFileSync("xdotool", ["windowactivate", "--sync", id]);
    execFileSync("xdotool", ["key", "F1"]);
    press(await waitForWindow("^Informazioni su Kestravale$"), "Escape");
    await waitForNoWindow("^Informazioni su Kestravale$");

    await chooseLanguage(app, "en");
    const about = await chooseLastContextEntry(id, "^About Kestravale$");
    await sleep(500);
    // Dark, with the app's shield: looked at by a person, kept with the results.
    screenshot("about-panel.png");
    press(about, "Escape");
    await waitForNoWindow("^About Kestravale$");
  });

  it("keeps only an app's entries in the context menu", async () => {
    const id = app.windowId();
    await chooseLanguage(app, "en");
    // Outside a text field the menu holds About alone: its first entry opens it.
    await chooseContextEntry(id, [620, 400], ["Down", "Return"]);
    press(await waitForWindow("^About Kestravale$"), "Escape");
    await waitForNoWindow("^About Kestravale$");

    // In a text field (where the click also selects the word under it): copy, paste, select all, then About.
    await app.driver.executeScript(`const field = document.createElement("input");
      field.id = "kv-menu-field";
      field.value = "select me";
      field.style = "position:fixed;left:0;top:0;width:300px;height:60px;z-index:99999";
      document.body.appendChild(field);`);
    await chooseContextEntry(id, [100, 30], ["Up", "Up", "Return"]);
    const selected = await app.driver.executeScript(`const field = document.getElementById("kv-menu-field");
      return [field.selectionStart, field.selectionEnd];`);
    expect(selected).toEqual([0, "select me".length]);
    await chooseContextEntry(id, [100, 30], ["Up", "Return"]);
    press(await waitForWindow("^About Kestravale$"), "Escape");
    await waitForNoWindow("^About Kestravale$");

    // Ctrl+A outside a text field selects nothing; inside one it selects the text.
    await app.driver.executeScript(
      `document.getElementById("kv-menu-field").blur(); getSelection().removeAllRanges();`,
    );
    await app.driver.executeScript(`window.__kvKeys = [];
      addEventListener("keyup", (event) => window.__kvKeys.push(event.key), { capture: true });`);
    execFileSync("xdotool", ["mousemove", "--window", id, "620", "400", "click", "1"]);
    execFileSync("xdotool", ["key", "ctrl+a"]);
    await until(
      async () => (await app.driver.executeScript<string[]>("return window.__kvKeys")).includes("a"),
      "Ctrl+A",
    );
    expect(await app.driver.executeScript("return getSelection().toString()")).toBe("");
    await app.driver.executeScript(`document.getElementById("kv-menu-field").remove();`);
  });

  it("lets the page write to the clipboard from a click, never read it", async () => {
    await app.driver.executeScript(`const button = document.createElement("button");
      button.id = "kv-copy";
      button.textContent = "copy";
      button.style = "position:fixed;left:0;top:0;width:200px;height:60px;z-index:99999";
      button.onclick = () => navigator.clipboard.writeText("kv-copied").then(
        () => { window.__kvCopied = "written"; }, (error) => { window.__kvCopied = String(error); });
      document.body.appendChild(button);`);
    await (await app.driver.findElement(By.id("kv-copy"))).click();
    await until(async () => (await app.driver.executeScript("return window.__kvCopied")) !== undefined, "the copy");
    expect(await app.driver.executeScript("return window.__kvCopied")).toBe("written");
    const read = await app.driver.executeScript(`const field = document.createElement("textarea");
      document.body.appendChild(field);
      field.focus();
      const pasted = document.execCommand("paste");
      const text = field.value;
      field.remove();
      document.getElementById("kv-copy").remove();
      return { pasted, text };`);
    expect(read).toEqual({ pasted: false, text: "" });
  });

  it("asks where to save in the page's language, and GTK reports nothing on the console", async () => {
    await chooseLanguage(app, "it");
    await startDownload(app, "nota.txt");
    press(await waitForWindow("^Salva file$"), "Escape");
    await waitForNoWindow("^Salva file$");

    await chooseLanguage(app, "en");
    await startDownload(app, "note.txt");
    // The buttons answer to their English mnemonics: Alt+C is "_Cancel"...
    press(await waitForWindow("^Save File$"), "alt+c");
    await waitForNoWindow("^Save File$");
    await startDownload(app, "note.txt");
    // ...and Alt+S is "_Save".
    press(await waitForWindow("^Save File$"), "alt+s");
    await waitForNoWindow("^Save File$");
    const saved = [join(app.home, "Downloads", "note.txt"), join(app.home, "note.txt")];
    await until(
      () => saved.some((path) => existsSync(path) && readFileSync(path, "utf8") === "exported"),
      "the saved file",
    );
    // A command answered after the dialogs closed: whatever GTK had to say about them is on the console by then.
    expect(await app.invoke("vault_pin_status", {})).toMatchObject({ ok: true });
    expect(readFileSync(consoleLog, "utf8")).not.toMatch(/Gtk-CRITICAL|Gtk-WARNING/);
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
    await chooseLanguage(app, "en");
    expect(await answer(`(alert("Hello <b>there</b>"), "closed")`, "Return")).toBe("closed");
    // A dark alert with an English button, kept for a person to look at.
    await app.driver.executeScript(
      `setTimeout(() => alert("The export could not be written: No space left on device"), 50);`,
    );
    const shown = await waitForWindow("^Kestravale$");
    await sleep(500);
    screenshot("alert-dialog.png");
    press(shown, "Return");
    await waitForNoWindow("^Kestravale$");
    expect(await answer(`confirm("Delete it?")`, "Return")).toBe(true);
    expect(await answer(`confirm("Delete it?")`, "Escape")).toBe(false);
  });

  it("refuses commands from a same-origin child frame", async () => {
    const replies = await app.driver.executeAsyncScript(`const done = arguments[0];
      const frame = document.createElement("iframe");
      document.body.appendChild(frame);
      (async () => {
        const channel = frame.contentWindow.__kestravaleChannel;
        const call = (cmd, args) => new Promise((resolve) => channel(JSON.stringify({ cmd, args }), (raw) => resolve(JSON.parse(raw))));
        const replies = [await call("vault_pin_status", {}), await call("plugin:event|listen", { event: "kv://lock-vault", handler: 1 })];
        frame.remove();
        done({ replies, topChannel: typeof window.__kestravaleChannel });
      })();`);
    expect(replies).toEqual({
      replies: [
        { ok: false, error: "Command vault_pin_status not allowed by ACL" },
        { ok: false, error: "Command plugin:event|listen not allowed by ACL" },
      ],
      topChannel: "undefined",
    });
    expect(await app.invoke("vault_pin_status", {})).toMatchObject({ ok: true, value: { has_pin: false } });
  });

  it("gives a sandboxed frame no way to the host object, and loads no inline frame document", async () => {
    // The document another user sent: it tries the app's host object through its parent.
    const outcome = await app.driver.executeAsyncScript(`const done = arguments[0];
      const hostile = "<script>try { parent.__KESTRAVALE__.invoke('secure_store_set', { key: 'from-frame', value: '1' });" +
        " parent.document.title = 'reached'; } catch (error) {}</" + "script>";
      const url = URL.createObjectURL(new Blob([hostile], { type: "text/html" }));
      const frame = document.createElement("iframe");
      frame.sandbox = "";
      frame.src = url;
      frame.onload = () => setTimeout(() => {
        let readable = true;
        try { frame.contentWindow.document.body; } catch { readable = false; }
        frame.remove();
        done({ title: document.title, readable });
      }, 500);
      document.body.appendChild(frame);`);
    expect(outcome).toEqual({ title: expect.not.stringMatching(/reached/), readable: false });
    expect(await app.invoke("secure_store_get", { key: "from-frame" })).toEqual({ ok: true, value: null });

    // An inline frame document would share the app's origin: it never loads.
    const inline = await app.driver.executeAsyncScript(`const done = arguments[0];
      const frame = document.createElement("iframe");
      frame.srcdoc = "<p id=inline>inline</p>";
      document.body.appendChild(frame);
      setTimeout(() => {
        const loaded = frame.contentDocument?.getElementById("inline") != null;
        frame.remove();
        done(loaded);
      }, 1000);`);
    expect(inline).toBe(false);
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
      await until(() => !launches.every(isAlive), "one launch handing over to the other");
      // The other keeps running: a moment more would show it ending too.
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
