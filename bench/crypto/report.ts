import { ratio, spreadText } from "../figures";
import type { BulkPhase } from "./benchmarks";
import type { Row } from "./measure";

// Printing of the crypto figures, shared by the Node and the web view runners: each figure is the
// median of the runs with their range.

export type BulkRun = { phases: BulkPhase[]; peakBytes: number };

const longest = (phase: BulkPhase, prefix = "") =>
  Math.max(0, ...phase.steps.filter((step) => step.step.startsWith(prefix)).map((step) => step.longestBlockMs));
const total = (phase: BulkPhase) => phase.steps.reduce((sum, step) => sum + step.ms, 0);

/** Per-operation medians against their references, over one or more runs of the same rows. */
export function formatRowRuns(title: string, runs: Row[][]): string {
  const lines = runs[0].map((row, index) => {
    const pick = (value: (row: Row) => number | null) => runs.map((rows) => value(rows[index]));
    return (
      `  ${row.name.padEnd(44)} ${spreadText(
        pick((r) => r.ours),
        3,
      ).padStart(22)} ms   ${row.referenceName.padEnd(28)} ` +
      `${spreadText(
        pick((r) => r.reference),
        3,
      ).padStart(22)} ms   ratio ${spreadText(
        pick((r) => ratio(r.ours, r.reference)),
        2,
      )}`
    );
  });
  return [title, ...lines].join("\n");
}

export function describeBulk(title: string, size: number, vaults: BulkRun[], directs: BulkRun[]): string[] {
  const lines = [title];
  const each = <T>(runs: BulkRun[], phase: number, value: (phase: BulkPhase) => T) =>
    runs.map((run) => value(run.phases[phase]));
  vaults[0].phases.forEach((ours, i) => {
    lines.push(`  ${ours.phase}`);
    for (const [label, runs] of [
      ["", vaults],
      ["direct: ", directs],
    ] as const) {
      runs[0].phases[i].steps.forEach((step, s) => {
        const ms = each(runs, i, (phase) => phase.steps[s].ms);
        const block = each(runs, i, (phase) => phase.steps[s].longestBlockMs);
        lines.push(
          `    ${(label + step.step).padEnd(48)} ${spreadText(ms, 0).padStart(20)} ms, longest block ${spreadText(block)} ms`,
        );
      });
    }
    const ourTotals = each(vaults, i, total);
    const theirTotals = each(directs, i, total);
    const ourBlocks = each(vaults, i, (phase) => longest(phase, "vault"));
    const theirBlocks = each(directs, i, (phase) => longest(phase));
    lines.push(
      `    total ${spreadText(ourTotals, 0)} ms, direct ${spreadText(theirTotals, 0)} ms, ratio ${spreadText(
        ourTotals.map((ms, run) => ratio(ms, theirTotals[run])),
        2,
      )}`,
      `    longest block in the vault's own steps ${spreadText(ourBlocks)} ms (all steps ${spreadText(
        each(vaults, i, (phase) => longest(phase)),
      )} ms), direct ${spreadText(theirBlocks)} ms, ratio ${spreadText(
        ourBlocks.map((ms, run) => ratio(ms, theirBlocks[run])),
        3,
      )}`,
    );
  });
  const times = (runs: BulkRun[]) => runs.map((run) => run.peakBytes / size);
  lines.push(
    `  peak memory over the process before the file existed, as x the file: vault ${spreadText(times(vaults), 2)}, ` +
      `direct ${spreadText(times(directs), 2)}, ratio ${spreadText(
        vaults.map((run, i) => ratio(run.peakBytes, directs[i]?.peakBytes)),
        2,
      )}`,
  );
  return lines;
}
