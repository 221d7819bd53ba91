import { spawnSync, execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchApp, resultsDir, testBinary, windowGeometry, type RunningApp } from "./app-harness";
import { hangGuardMs, until } from "./waits";

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

describe("the desktop window", () => {
  let app: RunningApp;

  beforeAll(async () => {
    app = await launchApp();
  });
  afterAll(async () => {
    await app?.close();
  });

  it("opens at 1240 x 820 with its title and renders the embedded page", async () => {
    // The page's title is the document's until the app's first render names it "Kestravale"; the window shows its
    // configured title whichever of the two the page has.
    const id = app.windowId();
    expect(["Kestravale Desktop · Quantum-Safe Endpoint", "Kestravale"]).toContain(await app.driver.getTitle());
    expect(execFileSync("xdotool", ["getwindowname", id]).toString().trim()).toBe("Kestravale · Quantum-Safe Endpoint");
    expect(windowGeometry(id)).toEqual({ width: 1240, height: 820 });
    const page = (await app.driver.executeScript(`return {
      url: location.href,
      lang: document.documentElement.lang,
      dark: document.documentElement.classList.contains("dark"),
      rootChildren: document.getElementById("root").childElementCount,
      background: getComputedStyle(document.body).backgroundColor,
      overflow: getComputedStyle(document.body).overflow,
      sheets: document.styleSheets.length,
      host: typeof window.__KESTRAVALE__?.invoke,
    }`)) as Record<string, unknown>;
    expect(page).toMatchObject({
      url: "kestravale://app/index.html",
      lang: "it",
      dark: true,
      background: "rgb(2, 8, 23)",
      overflow: "hidden",
      sheets: 1,
      host: "function",
    });
    expect(page.rootChildren).toBeGreaterThan(0);
    mkdirSync(resultsDir, { recursive: true });
    await sleep(500);
    execFileSync("import", ["-window", "root", join(resultsDir, "window-screen.png")]);
  });

  it("keeps its minimum size of 960 x 640", async () => {
    const id = app.windowId();
    execFileSync("xdotool", ["windowsize", "--sync", id, "500", "300"]);
    await until(() => windowGeometry(id).width !== 1240, "the window resized");
    const small = windowGeometry(id);
    expect(small.width).toBeGreaterThanOrEqual(960);
    expect(small.height).toBeGreaterThanOrEqual(640);
    execFileSync("xdotool", ["windowsize", id, "1240", "820"]);
    await until(() => windowGeometry(id).width === 1240, "the window back at its size");
  });

  it("answers unknown and refused commands with their texts", async () => {
    expect(await app.invoke("no_such_command", {})).toEqual({ ok: false, error: "Command no_such_command not found" });
    expect(await app.invoke("Vault_pin_set", { pin: "123456" })).toEqual({
      ok: false,
      error: "Command Vault_pin_set not found",
    });
    expect(await app.invoke("plugin:window|minimize", {})).toEqual({
      ok: false,
      error: "Command plugin:window|minimize not allowed by ACL",
    });
    expect(await app.invoke("secure_store_get", { key: 5 })).toEqual({
      ok: false,
      error: "invalid args `key` for command `secure_store_get`: invalid type: integer `5`, expected a string",
    });
    const bytesReply = await app.driver.executeAsyncScript(`const done = arguments[0];
      window.__KESTRAVALE__.invoke("open_external_url", new Uint8Array([1, 2])).then(
        (value) => done({ ok: true, value }),
        (error) => done({ ok: false, error }));`);
    expect(bytesReply).toEqual({
      ok: false,
      error:
        "invalid args `url` for command `open_external_url`: command open_external_url expected a value for key url but the call carried a bytes payload",
    });
  });

  it("delivers kv://lock-vault to a listener when the window is minimised", async () => {
    const listened = await app.driver.executeAsyncScript(`const done = arguments[0];
      window.__kvEvents = [];
      window.__KESTRAVALE__.listen("kv://lock-vault", (e) => window.__kvEvents.push(e)).then(
        (unlisten) => { window.__kvUnlisten = unlisten; done("ok"); },
        (error) => done(String(error)));`);
    expect(listened).toBe("ok");
    const id = app.windowId();
    const shown = (state: string) => async () =>
      (await app.driver.executeScript("return document.visibilityState")) === state;
    const received = () => app.driver.executeScript<number>("return window.__kvEvents.length");
    execFileSync("xdotool", ["windowactivate", "--sync", id]);
    await until(shown("visible"), "the page visible");
    execFileSync("xdotool", ["windowminimize", "--sync", id]);
    await until(async () => (await received()) === 1, "the first signal");
    const events = await app.driver.executeScript("return window.__kvEvents");
    expect(events).toEqual([{ event: "kv://lock-vault", payload: "minimized" }]);

    // Restored and minimised again: a second signal. After unlisten: none.
    execFileSync("xdotool", ["windowactivate", "--sync", id]);
    await until(shown("visible"), "the page visible");
    execFileSync("xdotool", ["windowminimize", "--sync", id]);
    await until(async () => (await received()) === 2, "the second signal");
    await app.driver.executeScript("window.__kvUnlisten()");
    execFileSync("xdotool", ["windowactivate", "--sync", id]);
    await until(shown("visible"), "the page visible");
    execFileSync("xdotool", ["windowminimize", "--sync", id]);
    // Hidden, and a command answered after it: a signal sent for this minimise would have arrived before.
    await until(shown("hidden"), "the page hidden");
    expect(await app.invoke("vault_pin_status", {})).toMatchObject({ ok: true });
    expect(await received()).toBe(2);
    execFileSync("xdotool", ["windowactivate", "--sync", id]);
  });

  it("gives the host object to the top frame only", async () => {
    const inFrame = await app.driver.executeAsyncScript(`const done = arguments[0];
      const frame = document.createElement("iframe");
      frame.src = "about:blank";
      frame.onload = () => { done(typeof frame.contentWindow.__KESTRAVALE__); frame.remove(); };
      document.body.appendChild(frame);`);
    expect(inFrame).toBe("undefined");
  });

  it("refuses navigation away from the app origin", async () => {
    await app.driver.executeScript(`location.href = "https://example.org/"`);
    await sleep(500);
    expect(await app.driver.executeScript("return location.href")).toBe("kestravale://app/index.html");
  });
});

describe("without a display", () => {
  it("exits with status 101 and the fatal text", () => {
    const env = { ...process.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const run = spawnSync(testBinary, [], { env, encoding: "utf8", timeout: hangGuardMs });
    expect(run.status).toBe(101);
    expect(run.stderr).toContain("error while running Kestravale Desktop");
  });
});
