import { describe, expect, it, vi } from "vitest";
import { createSendVoiceNote, voiceNoteLimitBytes } from "./sendVoiceNote";

const peer = { node_id: "bea", kem_public_key: "key" };
const group = { id: "g1", members: [] };

function sender(current: Partial<ReturnType<Parameters<typeof createSendVoiceNote>[0]["current"]>> = {}) {
  const alerts: string[] = [];
  const sending: boolean[] = [];
  const deps = {
    current: () => ({ localNodeId: "ana", selectedPeer: peer, selectedGroup: null, sendingMessage: false, ...current }),
    setSending: (value: boolean) => sending.push(value),
    sendMeshVoice: vi.fn(async () => undefined),
    sendGroupVoice: vi.fn(async () => undefined),
    refreshPeerChat: vi.fn(async () => undefined),
    refreshGroupChat: vi.fn(async () => undefined),
    scrollToEnd: vi.fn(),
    alert: (text: string) => alerts.push(text),
    sizeLimitText: () => "Il messaggio vocale supera il limite di 2 MB.",
  };
  return { send: createSendVoiceNote(deps), deps, alerts, sending };
}

const note = (bytes: number) => ({
  audioBytes: new Uint8Array(bytes).fill(1),
  mimeType: "audio/wav",
  durationSec: 1,
  waveform: [],
});

describe("sending a voice note", () => {
  it.each([
    ["exactly 2,097,152 bytes passes", voiceNoteLimitBytes, 1, []],
    ["one byte more is refused", voiceNoteLimitBytes + 1, 0, ["Il messaggio vocale supera il limite di 2 MB."]],
  ])("%s", async (_case, size, sends, alerts) => {
    const run = sender();
    await run.send(note(size));
    expect(run.deps.sendMeshVoice).toHaveBeenCalledTimes(sends);
    expect(run.alerts).toEqual(alerts);
  });

  it("sends to the open group, refreshes it and scrolls to the end", async () => {
    const run = sender({ selectedGroup: group });
    await run.send(note(10));
    expect(run.deps.sendGroupVoice).toHaveBeenCalledWith(expect.anything(), group, "ana", expect.anything());
    expect(run.deps.refreshGroupChat).toHaveBeenCalledWith(group);
    expect(run.deps.scrollToEnd).toHaveBeenCalled();
    expect(run.sending).toEqual([true, false]);
  });

  it.each([
    ["another send runs", { sendingMessage: true }],
    ["no chat is open", { selectedPeer: null }],
    ["there is no node", { localNodeId: null }],
  ])("returns at once while %s", async (_case, current) => {
    const run = sender(current);
    await run.send(note(10));
    expect(run.deps.sendMeshVoice).not.toHaveBeenCalled();
    expect(run.sending).toEqual([]);
  });

  it.each([
    ["the body's detail", { response: { data: { detail: "Nodo sconosciuto" } }, message: "x" }, "Nodo sconosciuto"],
    ["the error's message", new Error("Network Error"), "Network Error"],
    ["the fallback", {}, "Errore invio/modifica messaggio PQC."],
  ])("alerts a failure with %s and clears the flag", async (_case, error, text) => {
    const run = sender();
    run.deps.sendMeshVoice.mockRejectedValueOnce(error);
    await run.send(note(10));
    expect(run.alerts).toEqual([text]);
    expect(run.sending).toEqual([true, false]);
  });
});
