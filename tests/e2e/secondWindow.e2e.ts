import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { repoRoot } from "./app-harness";

const folder = mkdtempSync(join(tmpdir(), "kv-second-"));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

describe("the README's second window", () => {
  it("runs with runtime folders of its own and still reaches the desktop's sound server", () => {
    const env: NodeJS.ProcessEnv = { ...process.env, KV_SECOND_DIR: folder };
    delete env.PULSE_SERVER;
    // Without the desktop's sound server named, a runtime folder of its own finds none: the fault this setting mends.
    const alone = spawnSync("pactl", ["info"], { env: { ...env, XDG_RUNTIME_DIR: join(folder, "run") } });
    expect(alone.status).not.toBe(0);

    const shown = execFileSync(
      join(repoRoot, "scripts/second-window.sh"),
      ["sh", "-c", 'printf "%s\\n%s\\n" "$HOME" "$XDG_RUNTIME_DIR"; pactl info'],
      { env, encoding: "utf8" },
    );
    const [home, runtime] = shown.split("\n");
    expect([home, runtime]).toEqual([folder, join(folder, "run")]);
    expect(shown).toMatch(/^Server Name: .+/m);
  });
});
