import type { BulkPhase } from "./benchmarks";

// Printing of the large-file figures, shared by the Node and the web view runners.

export type BulkRun = { phases: BulkPhase[]; peakBytes: number };

const longest = (phase: BulkPhase, prefix = "") =>
  Math.max(0, ...phase.steps.filter((step) => step.step.startsWith(prefix)).map((step) => step.longestBlockMs));
const total = (phase: BulkPhase) => phase.steps.reduce((sum, step) => sum + step.ms, 0);

export function describeBulk(title: string, size: number, vault: BulkRun, direct: BulkRun): string[] {
  const times = (value: number) => `${(value / size).toFixed(2)}x the file`;
  const lines = [title];
  vault.phases.forEach((ours, i) => {
    const theirs = direct.phases[i];
    lines.push(`  ${ours.phase}`);
    for (const step of ours.steps) {
      lines.push(
        `    ${step.step.padEnd(48)} ${step.ms.toFixed(0).padStart(7)} ms, longest block ${step.longestBlockMs.toFixed(1)} ms`,
      );
    }
    for (const step of theirs.steps) {
      lines.push(
        `    direct: ${step.step.padEnd(40)} ${step.ms.toFixed(0).padStart(7)} ms, longest block ${step.longestBlockMs.toFixed(1)} ms`,
      );
    }
    lines.push(
      `    total ${total(ours).toFixed(0)} ms, direct ${total(theirs).toFixed(0)} ms, ratio ${(total(ours) / total(theirs)).toFixed(2)}`,
      `    longest block in the vault's own steps ${longest(ours, "vault").toFixed(1)} ms (all steps ${longest(ours).toFixed(1)} ms), ` +
        `direct ${longest(theirs).toFixed(1)} ms, ratio ${(longest(ours, "vault") / longest(theirs)).toFixed(3)}`,
    );
  });
  lines.push(
    `  peak memory over the process before the file existed: vault ${times(vault.peakBytes)}, direct ${times(direct.peakBytes)}, ` +
      `ratio ${(vault.peakBytes / direct.peakBytes).toFixed(2)}`,
  );
  return lines;
}
