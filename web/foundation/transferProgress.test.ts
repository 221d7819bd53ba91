import { describe, expect, it } from "vitest";
import {
  eventFraction,
  nextShown,
  progressGapMs,
  type ShownProgress,
  stagedProgress,
  throttledProgress,
} from "./transferProgress";

describe("eventFraction", () => {
  it.each([
    [{ loaded: 50, total: 200 }, 0.25],
    [{ loaded: 200, total: 200 }, 1],
    // a body longer than announced never shows more than the whole
    [{ loaded: 300, total: 200 }, 1],
    [{ loaded: 50 }, null],
    [{ loaded: 0, total: 0 }, null],
    [{ loaded: 5, total: Number.NaN }, null],
  ])("%j is %s", (event, fraction) => {
    expect(eventFraction(event)).toBe(fraction);
  });
});

describe("stagedProgress", () => {
  const run = (weights: number[], steps: [number, number | null][]) => {
    const reported: (number | null)[] = [];
    const stage = stagedProgress(weights, (fraction) => reported.push(fraction));
    for (const [index, fraction] of steps) stage(index)(fraction);
    return reported;
  };

  it.each([
    [
      "equal thirds",
      [1, 1, 1],
      [
        [0, 0.5],
        [1, 0],
        [1, 1],
        [2, 0.5],
      ],
      [1 / 6, 1 / 3, 2 / 3, 5 / 6],
    ],
    [
      "weights by size",
      [3, 1],
      [
        [0, 1],
        [1, 0.5],
      ],
      [0.75, 0.875],
    ],
    [
      "an unknown first stage",
      [1, 1],
      [
        [0, null],
        [1, 0.5],
      ],
      [null, 0.75],
    ],
    [
      "an unknown later stage holds its start",
      [1, 1],
      [
        [0, 0.5],
        [1, null],
      ],
      [0.25, 0.5],
    ],
    [
      "fractions outside 0..1 are clamped",
      [1, 1],
      [
        [0, -1],
        [1, 2],
      ],
      [0, 1],
    ],
    [
      "empty files share evenly",
      [0, 0],
      [
        [0, 1],
        [1, 0.5],
      ],
      [0.5, 0.75],
    ],
  ] as const)("%s", (_name, weights, steps, expected) => {
    const reported = run(
      [...weights],
      steps.map(([stage, fraction]) => [stage, fraction]),
    );
    expect(reported.length).toBe(expected.length);
    reported.forEach((fraction, index) =>
      expected[index] === null ? expect(fraction).toBeNull() : expect(fraction).toBeCloseTo(expected[index] as number),
    );
  });
});

describe("nextShown", () => {
  const at = (percent: number | null, time: number): ShownProgress => ({ percent, at: time });
  it.each([
    ["the first fraction", undefined, 0.004, 0, at(0, 0)],
    ["the first, unknown", undefined, null, 0, at(null, 0)],
    ["a known fraction after the spinner alone, at once", at(null, 0), 0.3, 10, at(30, 10)],
    ["a higher percentage after the gap", at(10, 0), 0.12, 100, at(12, 100)],
    ["a higher percentage within the gap", at(10, 0), 0.5, 99, undefined],
    ["the same whole percentage", at(10, 0), 0.109, 500, undefined],
    ["a lower percentage", at(40, 0), 0.2, 500, undefined],
    ["back to unknown", at(40, 0), null, 500, undefined],
    ["still unknown", at(null, 0), null, 500, undefined],
    ["the end within the gap", at(97, 0), 1, 1, at(100, 1)],
    ["past the end", at(100, 0), 1.5, 500, undefined],
  ] as const)("%s", (_name, shown, fraction, now, expected) => {
    expect(nextShown(shown, fraction, now)).toEqual(expected);
  });

  it("renders at most once per gap, however many events a large file makes, and ends at 100 %", () => {
    let now = 0;
    const shown: (number | null)[] = [];
    const listener = throttledProgress(
      (percent) => shown.push(percent),
      () => now,
    );
    // 200 MiB in 64 KiB network slices, 1 ms apart
    const slices = 3200;
    for (let slice = 1; slice <= slices; slice += 1) {
      now += 1;
      listener(slice / slices);
    }
    expect(shown.length).toBeLessThanOrEqual(slices / progressGapMs + 2);
    expect(shown.at(-1)).toBe(100);
    expect(shown).toEqual([...shown].sort((a, b) => (a ?? 0) - (b ?? 0)));
  });
});
