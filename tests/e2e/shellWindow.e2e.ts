import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { afterEach, describe, expect, it } from "vitest";
import { launchApp, resultsDir, type RunningApp } from "./app-harness";
import { appPin, firstRun, waitFor } from "./appNode";
import { startCoreForwarder } from "./coreForwarder";
import { startStandIn } from "./webHarness";

const screens = join(resultsDir, "screens");
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function shot(app: RunningApp, name: string) {
  mkdirSync(screens, { recursive: true });
  // The window paints a moment after the page settles.
  await sleep(800);
  writeFileSync(join(screens, `${name}.png`), Buffer.from(await app.driver.takeScreenshot(), "base64"));
}

async function unlock(app: RunningApp) {
  const field = await waitFor(app, "#unlock-pin");
  await field.sendKeys(appPin);
  await app.driver.findElement(By.css("form button[type=submit]")).click();
  await waitFor(app, "[data-testid=home-node-name]");
}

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
      const steps: Record<string, string> = {
        register: "25-window-register",
        enrol: "26-window-enrol",
        "pin-setup": "27-window-pin-setup",
      };
      await firstRun(app, core.url, (step) => shot(app!, steps[step]));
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
