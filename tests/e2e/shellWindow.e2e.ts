import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { afterEach, describe, expect, it } from "vitest";
import { launchApp, resultsDir, type RunningApp } from "./app-harness";
import { startCoreForwarder } from "./coreForwarder";
import { startStandIn } from "./webHarness";

const pin = "482915";
const screens = join(resultsDir, "screens");
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function shot(app: RunningApp, name: string) {
  mkdirSync(screens, { recursive: true });
  // The window paints a moment after the page settles.
  await sleep(800);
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

async function type(app: RunningApp, css: string, text: string) {
  const field = await waitFor(app, css);
  await field.clear();
  await field.sendKeys(text);
}

const submit = (app: RunningApp) => app.driver.findElement(By.css("form button[type=submit]")).click();

describe("the shell in the real window", () => {
  let app: RunningApp | undefined;
  afterEach(async () => {
    await app?.close();
    app = undefined;
  });

  it("first run, then locked when minimised and after a restart", async () => {
    const core = await startStandIn();
    const forwarder = await startCoreForwarder(core.url);
    // The test build asks for the core service at its compiled-in address; the proxy sends it to the stand-in.
    const capabilities = { proxy: { proxyType: "manual", httpProxy: `127.0.0.1:${forwarder.port}` } };
    try {
      app = await launchApp({ capabilities });
      const email = `win.${Date.now()}@example.org`;
      await (await waitFor(app, "[role=tab]:nth-child(2)")).click();
      await type(app, "input[name=firstName]", "Wim");
      await type(app, "input[name=lastName]", "Berg");
      await type(app, "input[name=email]", email);
      await type(app, "input[name=nickname]", `wim${Date.now() % 100000}`);
      await type(app, "input[name=newPassword]", "correct-horse-9");
      await app.driver.wait(until.elementLocated(By.css("[data-testid=nick-status]")), 10_000);
      await shot(app, "25-window-register");
      expect(await app.driver.findElement(By.css("input[name=email]")).getAttribute("value")).toBe(email);
      await submit(app);
      await waitFor(app, "[data-testid=auth-success]");
      await submit(app);
      await (await waitFor(app, "[data-testid=resend-token]")).click();
      await waitFor(app, "[data-testid=enroll-notice]");
      const issued = await (await fetch(`${core.url}/__test/enroll-token?email=${encodeURIComponent(email)}`)).json();
      await type(app, "input[name=enrollToken]", issued.token);
      await shot(app, "26-window-enrol");
      await submit(app);
      await type(app, "#new-pin", pin);
      await type(app, "#confirm-pin", pin);
      await shot(app, "27-window-pin-setup");
      await submit(app);
      await waitFor(app, "[data-testid=home-node-name]");
      await shot(app, "28-window-first-home");

      const id = app.windowId();
      execFileSync("xdotool", ["windowactivate", "--sync", id]);
      await sleep(300);
      execFileSync("xdotool", ["windowminimize", "--sync", id]);
      await sleep(800);
      execFileSync("xdotool", ["windowactivate", "--sync", id]);
      await waitFor(app, "#unlock-pin");
      expect(await app.driver.findElements(By.css("[data-testid=home-node-name]"))).toHaveLength(0);
      await shot(app, "29-window-locked-after-minimise");
      await unlock(app);

      const home = app.home;
      await app.close();
      app = await launchApp({ home, capabilities });
      await waitFor(app, "#unlock-pin");
      await shot(app, "30-window-locked-after-restart");
      await unlock(app);
    } finally {
      await forwarder.close();
      core.stop();
    }
  });
});
