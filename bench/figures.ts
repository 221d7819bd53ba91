// What every benchmark prints beside its figures: the spread of repeated runs, ratios that are
// never Infinity or NaN, and the machine's load while it ran.
import { readFileSync } from "node:fs";
import { availableParallelism } from "node:os";

/** The short form `make test` runs: tiny sizes, one run, nothing timed is judged. */
export const smoke = process.env.KV_BENCH_SMOKE === "1";

/** How many times a window benchmark runs: three, or once in the short form. */
export const benchRuns = smoke ? 1 : Math.max(1, Number(process.env.KV_BENCH_RUNS ?? 3));

/** A size from the environment, or its tiny form in the short run. */
export function benchSize(variable: string, normal: number, tiny: number): number {
  if (smoke) return tiny;
  const chosen = process.env[variable];
  return chosen === undefined ? normal : Number(chosen);
}

/** The load average over 1, 5 and 15 minutes beside the core count. */
export function loadAverage(): string {
  let load = "unknown";
  try {
    load = readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
  } catch {
    // not Linux: the load stays unknown
  }
  return `load average ${load} on ${availableParallelism()} cores`;
}

/** Runs `once` `runs` times in a row and gives back every run's figures. */
export async function repeated<T>(runs: number, once: (run: number) => Promise<T>): Promise<T[]> {
  const results: T[] = [];
  for (let run = 0; run < runs; run++) results.push(await once(run));
  return results;
}

/** A ratio, or null when either side is missing, zero or not a number. */
export function ratio(value: number | null | undefined, reference: number | null | undefined): number | null {
  if (value == null || reference == null) return null;
  if (!Number.isFinite(value) || !Number.isFinite(reference) || reference <= 0) return null;
  return value / reference;
}

export interface Spread {
  median: number;
  min: number;
  max: number;
}

/** Median and range of the figures that exist; null when none does. */
export function spreadOf(values: (number | null | undefined)[]): Spread | null {
  const present = values.filter((value): value is number => value != null && Number.isFinite(value));
  if (present.length === 0) return null;
  const sorted = [...present].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  const median = sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
  return { median, min: sorted[0], max: sorted[sorted.length - 1] };
}

/** "12.3 (11.0-14.2)", the median with the range of the runs, or `missing` when there is no figure. */
export function spreadText(values: (number | null | undefined)[], digits = 1, missing = "n/a"): string {
  const spread = spreadOf(values);
  if (!spread) return missing;
  const fixed = (value: number) => value.toFixed(digits);
  if (values.length === 1 || spread.min === spread.max) return fixed(spread.median);
  return `${fixed(spread.median)} (${fixed(spread.min)}-${fixed(spread.max)})`;
}

/** The heading line of a benchmark's figures: how many runs and under what load. */
export function runsHeading(title: string, runs: number): string {
  const form = runs === 1 ? "one run" : `median (range) of ${runs} runs`;
  return `${title}; ${form}; ${loadAverage()}${smoke ? "; short form, figures not meaningful" : ""}`;
}

/** The reason a reference could not run, in one line. */
export function whyNot(error: unknown): string {
  const text = error instanceof Error ? error.message : String(error);
  return text.split("\n")[0].slice(0, 160);
}
