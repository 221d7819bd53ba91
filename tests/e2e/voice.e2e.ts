// Voice notes and calls between the app in the real window, whose microphone is a 440 Hz PulseAudio tone source,
// and browser nodes, whose fake hosts hear 660 Hz.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page, Route } from "playwright-core";
import { By, type WebElement } from "selenium-webdriver";
import { LanguageTable } from "../../web/shared/texts";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { resultsDir, type RunningApp, windowGeometry } from "./app-harness";
import { type Fit, fitInPage } from "./fitInPage";
import { afterPolls, polled, serviceAnsweredAfter, shows, untilPolled } from "./waits";
import { countOf, pin, waitFor } from "./windowSteps";
import { befriend, type BrowserNode, browserNode, corePost, openChat } from "./browserNodes";
import { pactl, requestLog, startCall, startVoicePair, type VoicePair, whileMinimised } from "./voicePair";

const screens = join(resultsDir, "screens");
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const soon = <T>(read: () => Promise<T>) => expect.poll(read);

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

/** A mono 16-bit WAV at 48 kHz: `seconds` of a 440 Hz tone. */
function toneWav(seconds: number, rate = 48000): Buffer {
  const count = Math.round(seconds * rate);
  const bytes = Buffer.alloc(44 + count * 2);
  bytes.write("RIFF", 0);
  bytes.writeUInt32LE(36 + count * 2, 4);
  bytes.write("WAVEfmt ", 8);
  bytes.writeUInt32LE(16, 16);
  bytes.writeUInt16LE(1, 20);
  bytes.writeUInt16LE(1, 22);
  bytes.writeUInt32LE(rate, 24);
  bytes.writeUInt32LE(rate * 2, 28);
  bytes.writeUInt16LE(2, 32);
  bytes.writeUInt16LE(16, 34);
  bytes.write("data", 36);
  bytes.writeUInt32LE(count * 2, 40);
  for (let i = 0; i < count; i += 1) {
    bytes.writeInt16LE(Math.round(12000 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + i * 2);
  }
  return bytes;
}

/** How long a recorded 16-bit mono WAV plays, and how long the sound in it lasts. */
function wavLengths(wav: Buffer): { seconds: number; soundSeconds: number } {
  const rate = wav.readUInt32LE(24);
  const count = wav.readUInt32LE(40) / 2;
  let first = -1;
  let last = -1;
  for (let i = 0; i < count; i += 1) {
    if (Math.abs(wav.readInt16LE(44 + i * 2)) < 2000) continue;
    if (first < 0) first = i;
    last = i;
  }
  return { seconds: count / rate, soundSeconds: first < 0 ? 0 : (last - first) / rate };
}

/** Keeps every audio file the page opens for playback. */
function keepAudioFiles(): void {
  const kept: Blob[] = [];
  (window as unknown as { __kvAudio: Blob[] }).__kvAudio = kept;
  const create = URL.createObjectURL.bind(URL);
  URL.createObjectURL = (object: Blob | MediaSource) => {
    if (object instanceof Blob && object.type.startsWith("audio/")) kept.push(object);
    return create(object);
  };
}

/** The last audio file the page opened, as base64. */
async function lastAudioFile(page: Page): Promise<Buffer> {
  const base64 = await page.evaluate(async () => {
    const kept = (window as unknown as { __kvAudio: Blob[] }).__kvAudio;
    const bytes = new Uint8Array(await kept[kept.length - 1].arrayBuffer());
    let text = "";
    for (const byte of bytes) text += String.fromCharCode(byte);
    return btoa(text);
  });
  return Buffer.from(base64, "base64");
}

const wholeTime = (seconds: number) =>
  `${Math.floor(seconds / 60)}:${String(Math.floor(seconds) % 60).padStart(2, "0")}`;

let pair: VoicePair;
let app: RunningApp;
let bea: BrowserNode;

async function shot(name: string) {
  mkdirSync(screens, { recursive: true });
  await sleep(800);
  writeFileSync(join(screens, `${name}.png`), Buffer.from(await app.driver.takeScreenshot(), "base64"));
}

/** `fitInPage` in the window, whose driver hands elements over only as arguments of their own. */
const fitInWindow = (element: WebElement, container: WebElement, few: number) =>
  app.driver.executeScript<Fit>(
    `return (${fitInPage.toString()})(arguments[0], [arguments[1], arguments[2]]);`,
    element,
    container,
    few,
  );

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
    const pressed = Date.now();
    await pair.click("[data-testid=voice-record]");
    await waitFor(app, "[data-testid=voice-level-meter]");
    await sleep(2500);
    await shot("voice-01-recording");
    await pair.click("[data-testid=voice-send]");
    // The note holds at most the audio of the time the recorder ran.
    const longest = Math.floor((Date.now() - pressed) / 1000 + 0.5);
    await waitFor(app, "[data-testid=voice-player]");
    expect(await pair.appHas("[data-testid=voice-error]")).toBe(false);

    await openChat(bea, `peer-entry-${pair.appNodeId}`);
    const player = bea.page.getByTestId("voice-player");
    await untilPolled(bea.page, polled.conversation, shows(player));
    const duration = (await bea.page.getByTestId("voice-time").textContent()) ?? "";
    const [minutes, seconds] = duration.split(":").map(Number);
    expect(minutes * 60 + seconds).toBeGreaterThanOrEqual(2);
    expect(minutes * 60 + seconds).toBeLessThanOrEqual(longest);
    await bea.page.getByTestId("voice-play").click();
    await soon(() => bea.page.getByTestId("voice-time").textContent()).toMatch(new RegExp(`^0:\\d\\d / ${duration}$`));
    await pageShot(bea.page, "voice-02-playing");
    // Played to its end, the note shows its length alone again.
    await soon(() => bea.page.getByTestId("voice-time").textContent()).toBe(duration);
  });

  it.each(["dictation-insert", "dictation-send"])(
    "drops a dictation a lock overtook (%s): after the unlock the composer is empty and no message was sent",
    async (button) => {
      const control = (method: string, body?: unknown) =>
        fetch(`${pair.stack.coreUrl}/__test/${body === undefined ? "injections" : "inject"}`, {
          method,
          headers: { "content-type": "application/json" },
          body: body === undefined ? undefined : JSON.stringify(body),
        });
      const sends = async () => (await requestLog(pair.stack)).filter((entry) => entry.path === "/api/mesh/send");
      const sentBefore = (await sends()).length;
      await control("POST", { method: "POST", path: "/api/mesh/dictate", delay_ms: 4000 });
      try {
        await pair.click("[data-testid=voice-dictate]");
        await waitFor(app, "[data-testid=voice-level-meter]");
        await sleep(1500);
        await pair.click(`[data-testid=${button}]`);
        // the composer's spinner: the recording is being stopped and transcribed
        await waitFor(app, "[data-testid=voice-record] .animate-spin");
        const locked = Date.now();
        await pair.click("[data-testid=lock-button]");
        const field = await waitFor(app, "#unlock-pin");
        await field.sendKeys(pin);
        await app.driver.findElement(By.css("form button[type=submit]")).click();
        const composer = await waitFor(app, "[data-testid=composer-input]");
        // A transcription the page sent before the lock is answered once the service has held it 4 s; the service's
        // log shows when that time is over, and two more polls leave the window time to act on the answer.
        await serviceAnsweredAfter(pair.stack.coreUrl, locked + 4000);
        await afterPolls(app, polled.peers, 1);
        expect(await composer.getAttribute("value")).toBe("");
        expect(await pair.appHas("[data-testid=voice-error]")).toBe(false);
        expect((await sends()).length).toBe(sentBefore);
      } finally {
        await control("DELETE");
      }
    },
  );

  it("at the window's least size, the dictation bar keeps its buttons' labels on one line inside it", async () => {
    const id = app.windowId();
    const before = windowGeometry(id);
    execFileSync("xdotool", ["windowsize", "--sync", id, "960", "640"]);
    try {
      await soon(() => app.driver.executeScript<number>("return window.innerWidth")).toBe(960);
      await pair.click("[data-testid=voice-dictate]");
      const bar = await waitFor(app, "[data-testid=voice-recorder-bar]");
      await shot("voice-04-dictation-least-size");
      for (const button of ["dictation-insert", "dictation-send"]) {
        const fit = await fitInWindow(await app.driver.findElement(By.css(`[data-testid=${button}]`)), bar, 3);
        expect({ button, ...fit }).toEqual({ button, inside: true, showsFew: true, lines: 1 });
      }
      const composer = await fitInWindow(bar, await app.driver.findElement(By.css("[data-testid=conversation]")), 0);
      expect(composer.inside).toBe(true);
      await app.driver.executeScript(`document.querySelector("[data-testid=voice-recorder-bar] button").click();`);
      await soon(() => pair.appHas("[data-testid=voice-recorder-bar]")).toBe(false);
    } finally {
      execFileSync("xdotool", ["windowsize", "--sync", id, String(before.width), String(before.height)]);
    }
  });

  it("gives a voice note the length of its audio: a 5 s tone", async () => {
    // A microphone that hears only the tone file: the monitor of a sink of its own, remapped into a source.
    // Idle: no stream records, besides the one that feeds the remapped source itself.
    const idle = () =>
      Promise.resolve(
        pactl("list", "short", "source-outputs")
          .split("\n")
          .filter((line) => line !== "" && !line.includes("module-remap-source"))
          .join("\n"),
      );
    await soon(idle).toBe("");
    const sink = pactl("load-module", "module-null-sink", "sink_name=kv_tone_sink");
    const source = pactl("load-module", "module-remap-source", "master=kv_tone_sink.monitor", "source_name=kv_mic");
    const file = join(mkdtempSync(join(tmpdir(), "kv-tone-")), "tone.wav");
    writeFileSync(file, toneWav(5));
    pactl("set-default-source", "kv_mic");
    try {
      await pair.click("[data-testid=voice-record]");
      await waitFor(app, "[data-testid=voice-level-meter]");
      execFileSync("paplay", ["--device=kv_tone_sink", file]);
      await pair.click("[data-testid=voice-send]");
      await soon(() => countOf(app, "[data-testid=voice-player]")).toBe(2);
    } finally {
      await soon(idle).toBe("");
      pactl("set-default-source", "kv_tone");
      pactl("unload-module", source);
      pactl("unload-module", sink);
    }

    await bea.page.evaluate(keepAudioFiles);
    const note = bea.page.getByTestId("voice-player").last();
    await soon(() => bea.page.getByTestId("voice-player").count()).toBe(2);
    const shown = await note.getByTestId("voice-time").textContent();
    await note.getByTestId("voice-play").click();
    const wav = await lastAudioFile(bea.page);
    const { seconds, soundSeconds } = wavLengths(wav);
    console.log(
      `a 5 s tone recorded as ${seconds.toFixed(3)} s of audio holding ${soundSeconds.toFixed(3)} s of sound`,
    );
    expect(soundSeconds).toBeGreaterThan(4.75);
    expect(soundSeconds).toBeLessThan(5.25);
    // The clear metadata carries whole seconds, the encrypted payload the exact length the player shows.
    const sent = (await requestLog(pair.stack)).filter((entry) => entry.path === "/api/mesh/send").at(-1);
    expect((sent?.body?.metadata as { duration_sec?: number }).duration_sec).toBe(Math.max(1, Math.round(seconds)));
    expect(shown).toBe(wholeTime(seconds));
    await soon(() => note.getByTestId("voice-time").textContent()).toMatch(new RegExp(`/ ${wholeTime(seconds)}$`));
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
    await soon(() => Promise.resolve(pactl("list", "short", "source-outputs"))).toBe("");
    expect(bea.alerts).toEqual([]);
  });

  it("a window minimised during a call locks as soon as the other side hangs up", async () => {
    await startCall(pair);
    await whileMinimised(app, async () => {
      // Hidden, the page would lock at once; the call holds that off.
      await soon(() => app.driver.executeScript<string>("return document.visibilityState")).toBe("hidden");
      expect(await pair.appHas("#unlock-pin")).toBe(false);
      await bea.page.getByTestId("call-end").click();
      await soon(() => pair.appHas("#unlock-pin")).toBe(true);
    });
    await shot("voice-05-locked-after-call");
    const field = await waitFor(app, "#unlock-pin");
    await field.sendKeys(pin);
    await app.driver.findElement(By.css("form button[type=submit]")).click();
    await pair.click("[data-testid=tab-mesh]");
    await pair.click(`[data-testid=peer-entry-${bea.nodeId}]`);
    await waitFor(app, "[data-testid=conversation]");
  });

  it("joins a group call of three only by its own answer, and a decline leaves the others in it", async () => {
    const cid = await browserNode(pair.stack, "cid", "Cid");
    // Until Cid answers, its lists show neither Bea nor the new group, as when a call rings within one poll of their
    // creation: the answer reads the lists again rather than refusing a caller it cannot check yet.
    let cidListsBehind = true;
    await cid.page.route(({ pathname }) => pathname === polled.peers, listsBehind("peers", bea.nodeId));
    await cid.page.route(({ pathname }) => pathname === "/api/mesh/groups", listsBehind("groups", "Trio"));
    function listsBehind(list: string, hidden: string) {
      return async (route: Route) => {
        const request = route.request();
        if (!cidListsBehind || request.method() !== "GET") return route.continue();
        try {
          // asked of the service itself: the page's requests reach it through the browser's proxy
          const { pathname, search } = new URL(request.url());
          const authorization = (await request.allHeaders()).authorization ?? "";
          const response = await fetch(`${pair.stack.coreUrl}${pathname}${search}`, { headers: { authorization } });
          const answer = (await response.json()) as Record<string, { node_id?: string; name?: string }[]>;
          answer[list] = answer[list].filter((entry) => entry.node_id !== hidden && entry.name !== hidden);
          return await route.fulfill({ status: response.status, json: answer });
        } catch {
          // the page closed while its poll was held here
          return route.abort().catch(() => undefined);
        }
      };
    }
    await befriend(pair.stack, { token: pair.appToken }, cid);
    await befriend(pair.stack, bea, cid);
    const created = await corePost(
      pair.stack,
      "/api/mesh/groups",
      { name: "Trio", creator_node_id: bea.nodeId, member_node_ids: [pair.appNodeId, cid.nodeId] },
      bea.token,
    );
    await cid.page.evaluate(recordPlayedAudio);
    await openChat(bea, `group-entry-${created.group.id}`);
    await bea.page.getByTestId("call-button").click();

    // Bea calls, Cid answers: the service now reports the call active to every member, the window included.
    await waitFor(app, "[data-testid=call-answer]");
    await untilPolled(cid.page, polled.activeCall, shows(cid.page.getByTestId("call-answer")));
    cidListsBehind = false;
    await cid.page.getByTestId("call-answer").click();
    await cid.page.getByTestId("call-mute").waitFor();
    await cid.page.unrouteAll({ behavior: "ignoreErrors" });
    await untilPolled(bea.page, polled.activeCall, shows(bea.page.getByTestId("call-mute")));
    const answeredAt = Date.now();
    // The window's own polls of the call report it active; the window still only rings.
    await afterPolls(app, polled.activeCall);
    expect(await pair.appHas("[data-testid=call-answer]")).toBe(true);
    expect(await pair.appHas("[data-testid=call-decline]")).toBe(true);
    expect(await pair.appHas("[data-testid=call-mute]")).toBe(false);
    const incomingTexts = Object.values(LanguageTable).map((texts) => texts.incomingCallStatus);
    expect(incomingTexts).toContain(await (await waitFor(app, "[data-testid=call-status]")).getText());
    expect(await pair.syncRate(answeredAt, Date.now())).toBe(0);
    expect(pactl("list", "short", "source-outputs")).toBe("");
    const cidPlayed = () => cid.page.evaluate(() => (window as unknown as { __kvPlayed: number[][] }).__kvPlayed);
    await soon(async () => audible(await cidPlayed()).length).toBeGreaterThan(2000);
    await shot("voice-04-group-call-unanswered");

    // The window declines: it leaves, the other two stay in the call.
    await pair.click("[data-testid=call-decline]");
    await soon(() => pair.appHas("[data-testid=call-overlay]")).toBe(false);
    await Promise.all([app, bea.page, cid.page].map((on) => afterPolls(on, polled.activeCall)));
    expect(await pair.appHas("[data-testid=call-overlay]")).toBe(false);
    expect(await bea.page.getByTestId("call-mute").count()).toBe(1);
    expect(await cid.page.getByTestId("call-mute").count()).toBe(1);

    await bea.page.getByTestId("call-end").click();
    await soon(() => cid.page.getByTestId("call-overlay").count()).toBe(0);
    expect([...bea.alerts, ...cid.alerts]).toEqual([]);
    await cid.context.close();
  });
});
