// Killed with SIGKILL at random moments under load, the stand-in loses no
// acknowledged write and brings back no acknowledged deletion.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect, it } from "vitest";
import { crashRounds } from "./testing/crashRounds";

it("keeps every acknowledged write and deletion across 20 kills", async () => {
  const folder = mkdtempSync(join(tmpdir(), "kv-core-crash-"));
  try {
    const report = await crashRounds({ folder, rounds: 20, workers: 3, maxRunMs: 300 });
    expect(report.rounds).toBe(20);
    expect(report.acknowledged).toBeGreaterThan(20);
    expect(report.lost).toEqual([]);
    expect(report.undeleted).toEqual([]);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}, 180_000);
