// How far a large transfer has come: fractions from the steps that move the bytes, and the
// percentage a screen shows, changed seldom enough that a 200 MiB file re-renders the page at most
// about a hundred times.

/** Receives the fraction done (0 to 1), or null while the size is unknown. */
export type ProgressListener = (fraction: number | null) => void;

/** The part of an HTTP progress event that tells the fraction: axios' and the stream reader's alike. */
export interface ProgressEventLike {
  loaded: number;
  total?: number;
}

/** The fraction an HTTP progress event reports; null when the other side announced no length. */
export function eventFraction(event: ProgressEventLike): number | null {
  const { loaded, total } = event;
  return total !== undefined && total > 0 && Number.isFinite(total) ? Math.min(1, loaded / total) : null;
}

/**
 * One listener for a transfer made of consecutive stages of the given weights: stage `i`'s fraction
 * fills its share of the whole. A stage that cannot tell its fraction holds the whole where the
 * stages before it left it; only a first stage that cannot tell it reports null.
 */
export function stagedProgress(
  weights: readonly number[],
  report: ProgressListener,
): (stage: number) => ProgressListener {
  const all = weights.reduce((sum, weight) => sum + weight, 0);
  // weights of nothing (empty files) share the whole evenly
  const share = (stage: number) => (all > 0 ? weights[stage] / all : 1 / weights.length);
  return (stage) => {
    let start = 0;
    for (let before = 0; before < stage; before += 1) start += share(before);
    return (fraction) => {
      if (fraction === null) report(stage === 0 ? null : start);
      else report(Math.min(1, start + share(stage) * Math.min(1, Math.max(0, fraction))));
    };
  };
}

/** What a screen shows: a whole percentage, or null for the spinner alone; `at` is when it was shown. */
export interface ShownProgress {
  percent: number | null;
  at: number;
}

export const progressGapMs = 100;

/**
 * The percentage to show next, or undefined to leave the screen as it is: a higher whole
 * percentage at most every `progressGapMs`, but at once the first, the first known one after the
 * spinner alone, and the last (100 %). Nothing goes back, not even to the spinner alone.
 */
export function nextShown(
  shown: ShownProgress | undefined,
  fraction: number | null,
  now: number,
): ShownProgress | undefined {
  const percent = fraction === null ? null : Math.min(100, Math.max(0, Math.floor(fraction * 100)));
  if (shown === undefined) return { percent, at: now };
  if (percent === null) return undefined;
  if (shown.percent !== null && (percent <= shown.percent || (percent < 100 && now - shown.at < progressGapMs))) {
    return undefined;
  }
  return { percent, at: now };
}

/** A listener that hands `show` only the percentages `nextShown` lets through. */
export function throttledProgress(
  show: (percent: number | null) => void,
  now: () => number = () => performance.now(),
): ProgressListener {
  let shown: ShownProgress | undefined;
  return (fraction) => {
    const next = nextShown(shown, fraction, now());
    if (next === undefined) return;
    shown = next;
    show(next.percent);
  };
}
