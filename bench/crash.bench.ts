// The stand-in killed with SIGKILL at random moments under concurrent
// registrations, messages, uploads and deletions, then restarted on the same
// database: how many writes were acknowledged, and how many of them were lost.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { crashRounds } from "../tools/core-service/testing/crashRounds";

const rounds = Number(process.env.KV_CRASH_ROUNDS ?? 60);
const folder = mkdtempSync(join(tmpdir(), "kv-bench-crash-"));
try {
  const report = await crashRounds({ folder, rounds, workers: 8, maxRunMs: 1500 });
  console.log(`kill -9 rounds: ${report.rounds}`);
  console.log(`acknowledged writes and deletions: ${report.acknowledged}`);
  console.log(`lost after restart: ${report.lost.length}`);
  console.log(`acknowledged deletions undone: ${report.undeleted.length}`);
  for (const entry of [...report.lost, ...report.undeleted].slice(0, 20)) console.log(`  ${entry}`);
  if (report.lost.length + report.undeleted.length > 0) process.exitCode = 1;
} finally {
  rmSync(folder, { recursive: true, force: true });
}
