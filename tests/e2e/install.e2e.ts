import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { launchApp, testBuildDir, type RunningApp } from "./app-harness";

/** Width and height from a PNG file's header. */
function pngSize(path: string): [number, number] {
  const bytes = readFileSync(path);
  expect(bytes.subarray(1, 4).toString("latin1")).toBe("PNG");
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

describe("the installed bundle", () => {
  const prefix = mkdtempSync(join(tmpdir(), "kv-prefix-"));
  let app: RunningApp | undefined;
  afterAll(async () => {
    await app?.close();
    rmSync(prefix, { recursive: true, force: true });
  });

  it("installs the executable, a valid desktop entry and the icon at three sizes, and starts from the entry's Exec", async () => {
    execFileSync("cmake", ["--install", testBuildDir, "--prefix", prefix], { stdio: "ignore" });
    const identifier = /^KV_APP_IDENTIFIER:\w+=(.*)$/m.exec(
      readFileSync(join(testBuildDir, "CMakeCache.txt"), "utf8"),
    )?.[1];
    const entry = join(prefix, "share/applications", `${identifier}.desktop`);
    const validation = spawnSync("desktop-file-validate", [entry], { encoding: "utf8" });
    expect(validation.stdout + validation.stderr).toBe("");
    expect(validation.status).toBe(0);
    const text = readFileSync(entry, "utf8");
    expect(text).toContain("\nName=Kestravale\n");
    expect(text).toContain("\nComment=Kestravale Post-Quantum Desktop Client (macOS, Windows, Linux)\n");
    expect(text).toContain(`\nIcon=${identifier}\n`);
    // The prefix is off the search path: the menu can only start what Exec names in full.
    const exec = /^Exec=(.*)$/m.exec(text)?.[1];
    expect(exec).toBe(join(prefix, "bin/kestravale-desktop"));
    for (const size of [32, 128, 256]) {
      expect(pngSize(join(prefix, `share/icons/hicolor/${size}x${size}/apps/${identifier}.png`))).toEqual([size, size]);
    }

    expect(existsSync(exec ?? "")).toBe(true);
    app = await launchApp({ binary: exec });
    expect(await app.driver.executeScript("return location.href")).toBe("kestravale://app/index.html");
    // Commands need the web-process extension, found under the prefix's lib folder.
    expect(await app.invoke("vault_pin_status", {})).toMatchObject({ ok: true, value: { has_pin: false } });
  });
});
