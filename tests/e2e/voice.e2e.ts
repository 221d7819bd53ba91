// Voice notes and calls between the app in the real window, whose microphone is a 440 Hz PulseAudio tone source,
// and a browser node, whose fake host hears 660 Hz.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { resultsDir, type RunningApp } from "./app-harness";
import { waitFor } from "./windowSteps";
import { type BrowserNode, openChat } from "./browserNodes";
import { pactl, startCall, startVoicePair, type VoicePair, whileMinimised } from "./voicePair";

const screens = join(resultsDir, "screens");
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const soon = <T>(read: () => Promise<T>, timeout = 20_000) => expect.poll(read, { timeout, interval: 250 });

/** Keeps a copy of every chunk the page schedules for playback, before the page zero-fills its own. */
function recordPlayedAudio(): void {
  const played: number[][] = [];
  (window as unknown as { __kvPlayed: number[][] }).__kvPlayed = played;
  const copy = AudioBuffer.prototype.copyToChannel;
  AudioBuffer.prototype.copyToChannel = function (source, channel, start) {
    if (played.length < 400) played.push(Array.from(source));
    return copy.call(this, source, channel, start);
  };
}

/** The frequency, in 5 Hz steps from 50 Hz to 3 kHz, that carries the most energy. */
function dominantFrequency(samples: number[], rate: number): number {
  let best = 0;
  let bestPower = -1;
  for (let f = 50; f <= 3000; f += 5) {
    let re = 0;
    let im = 0;
    const step = (2 * Math.PI * f) / rate;
    samples.forEach((value, i) => {
      re += value * Math.cos(step * i);
      im += value * Math.sin(step * i);
    });
    const power = re * re + im * im;
    if (power > bestPower) {
      bestPower = power;
      best = f;
    }
  }
  return best;
}

/** The last chunks a page played with sound in them, joined. */
function audible(chunks: number[][]): number[] {
  return chunks
    .filter((chunk) => chunk.some((value) => Math.abs(value) > 0.05))
    .slice(-3)
    .flat();
}

let pair: VoicePair;
let app: RunningApp;
let bea: BrowserNode;

async function shot(name: string) {
  mkdirSync(screens, { recursive: true });
  await sleep(800);
  writeFileSync(join(screens, `${name}.png`), Buffer.from(await app.driver.takeScreenshot(), "base64"));
}

async function pageShot(page: Page, name: string) {
  await page.waitForTimeout(250);
  await page.screenshot({ path: join(screens, `${name}.png`) });
}

beforeAll(async () => {
  pair = await startVoicePair();
  ({ app, bea } = pair);
  await bea.page.evaluate(recordPlayedAudio);
  await app.driver.executeScript(recordPlayedAudio);
}, 300_000);

afterAll(async () => {
  await pair?.close();
});

describe("voice in the real window", () => {
  // A WebDriver session grants media capture itself, so the page's own microphone request cannot be checked here.
  it("may hold the screen wake lock and is refused other permissions", async () => {
    const answers = await app.driver.executeAsyncScript<Record<string, string>>(`
      const done = arguments[0];
      const outcome = (promise) => promise.then((value) => "granted " + (value?.type ?? value), (error) => "refused " + error.name);
      Promise.all([
        outcome(navigator.wakeLock.request("screen").then((lock) => lock.release().then(() => lock))),
        outcome(Notification.requestPermission()),
      ]).then(([wakeLock, notifications]) => done({ wakeLock, notifications }));
    `);
    expect(answers).toEqual({
      wakeLock: "granted screen",
      notifications: "granted denied",
    });
  });

  it("records a voice note from the tone source and the browser node plays it", async () => {
    await pair.click("[data-testid=voice-record]");
    await waitFor(app, "[data-testid=voice-level-meter]");
    await sleep(2500);
    await shot("voice-01-recording");
    await pair.click("[data-testid=voice-send]");
    await waitFor(app, "[data-testid=voice-player]");
    expect(await pair.appHas("[data-testid=voice-error]")).toBe(false);

    await openChat(bea, `peer-entry-${pair.appNodeId}`);
    const player = bea.page.getByTestId("voice-player");
    await player.waitFor({ timeout: 20_000 });
    const duration = await bea.page.getByTestId("voice-time").textContent();
    expect(duration).toMatch(/^0:0[2-5]$/);
    await bea.page.getByTestId("voice-play").click();
    await soon(() => bea.page.getByTestId("voice-time").textContent()).toMatch(/^0:0[1-5] \/ 0:0[2-5]$/);
    await pageShot(bea.page, "voice-02-playing");
    // Played to its end, the note shows its length alone again.
    await soon(() => bea.page.getByTestId("voice-time").textContent()).toMatch(/^0:0[2-5]$/);
  });

  it("places a call that carries the tone both ways, survives a minimise and hangs up", async () => {
    await startCall(pair);
    const fingerprint = await (await waitFor(app, "[data-testid=call-fingerprint]")).getText();
    expect(fingerprint).toMatch(/^[0-9A-F]{4}( · [0-9A-F]{4}){3}$/);
    expect(await bea.page.getByTestId("call-fingerprint").textContent()).toBe(fingerprint);

    const played = async (read: () => Promise<number[][]>) => audible(await read());
    const beaPlayed = () => bea.page.evaluate(() => (window as unknown as { __kvPlayed: number[][] }).__kvPlayed);
    const appPlayed = () => app.driver.executeScript<number[][]>("return window.__kvPlayed");
    await soon(async () => (await played(beaPlayed)).length).toBeGreaterThan(2000);
    await soon(async () => (await played(appPlayed)).length).toBeGreaterThan(2000);
    expect(dominantFrequency(await played(beaPlayed), 8000)).toBeCloseTo(440, -1);
    expect(dominantFrequency(await played(appPlayed), 8000)).toBeCloseTo(660, -1);
    await shot("voice-03-call-active");

    // Minimised, the call keeps its 240 ms exchange and the app stays unlocked.
    const perSecond = await whileMinimised(app, async () => {
      await sleep(1000);
      const from = Date.now();
      await sleep(6000);
      return pair.syncRate(from, Date.now());
    });
    console.log(`syncs per second while minimised: ${perSecond.toFixed(2)} (schedule ${(1000 / 240).toFixed(2)})`);
    // A page whose hidden timers are throttled ticks at most once a second.
    expect(perSecond).toBeGreaterThan(2);
    expect(await pair.appHas("#unlock-pin")).toBe(false);
    expect(await pair.appHas("[data-testid=call-overlay]")).toBe(true);

    await pair.click("[data-testid=call-end]");
    await soon(() => pair.appHas("[data-testid=call-overlay]")).toBe(false);
    await soon(() => bea.page.getByTestId("call-overlay").count()).toBe(0);
    // The host closes the idle microphone stream a few seconds after the last capture.
    await soon(() => Promise.resolve(pactl("list", "short", "source-outputs")), 20_000).toBe("");
    expect(bea.alerts).toEqual([]);
  });
});
