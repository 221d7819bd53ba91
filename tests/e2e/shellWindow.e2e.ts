import { execFileSync } from "node:child_process";
import { By } from "selenium-webdriver";
import { afterEach, describe, expect, it } from "vitest";
import { launchApp, type RunningApp } from "./app-harness";
import { startCoreForwarder } from "./coreForwarder";
import { startStandIn } from "./webHarness";
import { until } from "./waits";
import { firstRun, shot, unlock, waitFor } from "./windowSteps";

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
      const first = await launchApp({ capabilities });
      app = first;
      const names: Record<string, string> = {
        register: "25-window-register",
        enrol: "26-window-enrol",
        "pin-setup": "27-window-pin-setup",
      };
      await firstRun(app, core.url, (step) => shot(first, names[step]));
      await shot(app, "28-window-first-home");

      const id = app.windowId();
      execFileSync("xdotool", ["windowactivate", "--sync", id]);
      await until(
        async () => (await app!.driver.executeScript("return document.visibilityState")) === "visible",
        "shown",
      );
      execFileSync("xdotool", ["windowminimize", "--sync", id]);
      // locked while minimised
      await waitFor(app, "#unlock-pin");
      execFileSync("xdotool", ["windowactivate", "--sync", id]);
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
