import type { Ticket } from "../foundation/generations";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { VoiceNote } from "../requests/messagePayloads";
import { createRecorderController, type RecorderProps } from "./recorderController";
import { fakeVoiceHost } from "./testing/fakeVoiceHost";

const permissionText =
  "Autorizza l'accesso al microfono nella finestra di macOS, poi premi di nuovo il pulsante microfono.";

function recorder(props: Partial<RecorderProps> = {}) {
  const { host, answers } = fakeVoiceHost();
  const sent: VoiceNote[] = [];
  const recording: boolean[] = [];
  const dictate = vi.fn<(ticket: Ticket, audio: string, language: string) => Promise<string>>(async () => "ciao");
  const controller = createRecorderController({
    host,
    dictate,
    micAccessError: () => "Impossibile accedere al microfono.",
    props: {
      disabled: false,
      sending: false,
      onSendVoice: async (voice) => void sent.push(voice),
      onRecordingChange: (value) => recording.push(value),
      ...props,
    },
  });
  return { controller, host, answers, sent, recording, dictate, state: () => controller.get() };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("the level meter", () => {
  it("starts at 24 bars of 0.15 and scrolls in each reading, clamped", async () => {
    const bar = recorder();
    await bar.controller.startRecording("voice");
    expect(bar.state().levelBars).toEqual(Array(24).fill(0.15));
    for (const level of [0.05, 3, "x", Number.NaN, 0.5]) {
      bar.answers.level = () => Promise.resolve(level);
      await vi.advanceTimersByTimeAsync(120);
    }
    expect(bar.state().levelBars.slice(-5)).toEqual([0.14, 1, 0.15, 0.15, 0.5]);
    bar.answers.level = () => Promise.reject("lettura fallita");
    await vi.advanceTimersByTimeAsync(120);
    expect(bar.state().levelBars.slice(-5)).toEqual([0.14, 1, 0.15, 0.15, 0.5]);
    expect(bar.state().levelBars).toHaveLength(24);
  });
});

describe("stopping", () => {
  it("sends a voice note by itself at 60 s", async () => {
    const bar = recorder();
    await bar.controller.startRecording("voice");
    await vi.advanceTimersByTimeAsync(59_880);
    expect(bar.host.stop).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(120);
    expect(bar.host.stop).toHaveBeenCalledTimes(1);
    expect(bar.sent).toHaveLength(1);
    expect(bar.sent[0]).toMatchObject({ mimeType: "audio/wav", durationSec: 3, waveform: [0.5] });
    expect(bar.state().recorderMode).toBeNull();
    expect(bar.recording).toEqual([true, false]);
  });

  it("inserts a dictation at 60 s instead of sending it", async () => {
    const onDictateText = vi.fn();
    const onDictateAndSend = vi.fn(async () => undefined);
    const bar = recorder({ onDictateText, onDictateAndSend });
    await bar.controller.startRecording("dictate");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(onDictateText).toHaveBeenCalledWith("ciao");
    expect(onDictateAndSend).not.toHaveBeenCalled();
    expect(bar.dictate).toHaveBeenCalledWith(expect.anything(), "UklGRg==", "it-IT");
  });

  it("runs the stop once for a second click while it runs", async () => {
    const bar = recorder();
    let finish: (value: { wav_base64: string; duration_sec: number; waveform: number[] }) => void = () => undefined;
    bar.answers.stop = () => new Promise((resolve) => (finish = resolve));
    await bar.controller.startRecording("voice");
    const first = bar.controller.sendRecordedVoice();
    void bar.controller.sendRecordedVoice();
    finish({ wav_base64: "UklGRg==", duration_sec: 0, waveform: [] });
    await first;
    expect(bar.host.stop).toHaveBeenCalledTimes(1);
    expect(bar.sent.map((voice) => voice.durationSec)).toEqual([1]);
  });

  it("sends nothing for an empty recording and shows a native stop failure as worded", async () => {
    const bar = recorder();
    bar.answers.stop = () => Promise.resolve({ wav_base64: "", duration_sec: 0, waveform: [] });
    await bar.controller.startRecording("voice");
    await bar.controller.sendRecordedVoice();
    expect(bar.sent).toHaveLength(0);
    bar.answers.stop = () => Promise.reject("Nessun campione audio registrato dal microfono.");
    await bar.controller.startRecording("voice");
    await bar.controller.sendRecordedVoice();
    expect(bar.state().recorderError).toBe("Nessun campione audio registrato dal microfono.");
  });
});

describe("starting", () => {
  it("shows a refused start as the host words it, stays idle, and starts on the next press", async () => {
    const bar = recorder();
    bar.answers.start = () => Promise.reject(permissionText);
    await bar.controller.startRecording("voice");
    expect(bar.state()).toMatchObject({ recorderMode: null, recorderError: permissionText });
    bar.answers.start = () => Promise.resolve(null);
    await bar.controller.startRecording("voice");
    expect(bar.state()).toMatchObject({ recorderMode: "voice", recorderError: "" });
  });

  it.each([
    ["an error without text", { code: 1 }, "Impossibile accedere al microfono."],
    ["an Error", new Error("device gone"), "device gone"],
  ])("shows %s", async (_case, error, text) => {
    const bar = recorder();
    bar.answers.start = () => Promise.reject(error);
    await bar.controller.startRecording("voice");
    expect(bar.state().recorderError).toBe(text);
  });

  it.each([
    ["disabled", { disabled: true }],
    ["sending", { sending: true }],
  ])("does not start while %s", async (_case, props) => {
    const bar = recorder(props);
    await bar.controller.startRecording("voice");
    expect(bar.host.start).not.toHaveBeenCalled();
  });
});

describe("dictation", () => {
  it("sends the trimmed word with Detta e Invia, in it-IT whatever the interface", async () => {
    const onDictateAndSend = vi.fn(async () => undefined);
    const bar = recorder({ onDictateAndSend, onDictateText: vi.fn() });
    await bar.controller.startRecording("dictate");
    await bar.controller.finishDictation(true);
    expect(onDictateAndSend).toHaveBeenCalledWith("ciao", expect.anything());
    expect(bar.dictate.mock.calls[0][2]).toBe("it-IT");
    expect(bar.state().dictating).toBe(false);
  });

  it.each([
    ["nothing recognised", async () => "", "Nessun testo rilevato dalla dettatura."],
    [
      "the service's error",
      async () => Promise.reject({ response: { data: { error: "Audio non riconosciuto." } }, message: "400" }),
      "Audio non riconosciuto.",
    ],
    ["a failure without text", async () => Promise.reject({}), "Errore dettatura vocale"],
  ])("shows %s", async (_case, transcription, text) => {
    const bar = recorder({ onDictateText: vi.fn() });
    bar.dictate.mockImplementation(transcription);
    await bar.controller.startRecording("dictate");
    await bar.controller.finishDictation(false);
    expect(bar.state().recorderError).toBe(text);
  });
});

describe("the composer comes back after every end of a recording", () => {
  const endings: [string, (bar: ReturnType<typeof recorder>) => Promise<unknown> | void][] = [
    ["a voice send", (bar) => bar.controller.sendRecordedVoice()],
    ["a failed stop", (bar) => ((bar.answers.stop = () => Promise.reject("stop")), bar.controller.sendRecordedVoice())],
    ["a cancel", (bar) => bar.controller.cancelRecording()],
    ["an inserted dictation", (bar) => bar.controller.finishDictation(false)],
    ["a dictation sent", (bar) => bar.controller.finishDictation(true)],
    ["the bar leaving the screen (lock, tab switch, unmount)", (bar) => bar.controller.dispose()],
    ["the 60 s limit", () => vi.advanceTimersByTimeAsync(60_000)],
  ];
  it.each(endings)("%s", async (_case, end) => {
    const bar = recorder({ onDictateAndSend: async () => undefined });
    await bar.controller.startRecording("voice");
    expect(bar.recording).toEqual([true]);
    await end(bar);
    expect(bar.recording).toEqual([true, false]);
  });
});

describe("leaving the screen", () => {
  it("cancels its own recording, and leaves the microphone alone otherwise (a call may hold it)", async () => {
    const idle = recorder();
    idle.controller.dispose();
    expect(idle.host.cancel).not.toHaveBeenCalled();
    const busy = recorder();
    await busy.controller.startRecording("voice");
    busy.controller.dispose();
    expect(busy.host.cancel).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(busy.host.level).not.toHaveBeenCalled();
  });
});
