import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { afterEach, describe, expect, it } from "vitest";
import { launchApp, resultsDir, type RunningApp } from "./app-harness";

const pin = "482915";
const screens = join(resultsDir, "screens");
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function shot(app: RunningApp, name: string) {
  mkdirSync(screens, { recursive: true });
  await sleep(250);
  writeFileSync(join(screens, `${name}.png`), Buffer.from(await app.driver.takeScreenshot(), "base64"));
}

async function waitFor(app: RunningApp, css: string) {
  return app.driver.wait(until.elementLocated(By.css(css)), 30_000);
}

async function unlock(app: RunningApp) {
  const field = await waitFor(app, "#unlock-pin");
  await field.sendKeys(pin);
  await app.driver.findElement(By.css("form button[type=submit]")).click();
  await waitFor(app, "[data-testid=home-node-name]");
}

// A signed-in account with an enrolled node, as a first run leaves them in the host's store. No core service
// answers here: the profile refresh and the polls fail quietly and the stored records stay.
async function seedEnrolledAccount(app: RunningApp) {
  const session = { accessToken: "tok-window", user: { id: "u1", email: "ana@example.org", fullName: "Ana Rossi" } };
  const node = {
    id: "node-window",
    name: "Window Desk",
    trustStatus: "pending",
    enrolledAt: "2026-12-17T06:00:00.000Z",
    lastHeartbeatAt: "2026-12-17T06:00:00.000Z",
    coreUrl: "http://127.0.0.1:8787",
    ownerEmail: "ana@example.org",
    ownerId: "u1",
  };
  expect((await app.invoke("secure_store_set", { key: "session", value: JSON.stringify(session) })).ok).toBe(true);
  expect((await app.invoke("secure_store_set", { key: "node_identity", value: JSON.stringify(node) })).ok).toBe(true);
  expect((await app.invoke("vault_pin_set", { pin })).ok).toBe(true);
}

describe("the shell in the real window", () => {
  let app: RunningApp | undefined;
  afterEach(async () => {
    await app?.close();
    app = undefined;
  });

  it("starts locked, unlocks with the PIN, locks when minimised and again after a restart", async () => {
    app = await launchApp();
    await waitFor(app, "input[name=identifier]");
    await shot(app, "20-window-sign-in");
    await seedEnrolledAccount(app);
    await app.driver.navigate().refresh();

    await waitFor(app, "#unlock-pin");
    await shot(app, "21-window-locked-at-start");
    await unlock(app);
    await shot(app, "22-window-home");

    const id = app.windowId();
    execFileSync("xdotool", ["windowactivate", "--sync", id]);
    await sleep(300);
    execFileSync("xdotool", ["windowminimize", "--sync", id]);
    await sleep(800);
    execFileSync("xdotool", ["windowactivate", "--sync", id]);
    await waitFor(app, "#unlock-pin");
    expect(await app.driver.findElements(By.css("[data-testid=home-node-name]"))).toHaveLength(0);
    await shot(app, "23-window-locked-after-minimise");
    await unlock(app);

    const home = app.home;
    await app.close();
    app = await launchApp({ home });
    await waitFor(app, "#unlock-pin");
    await shot(app, "24-window-locked-after-restart");
    await unlock(app);
  });
});
