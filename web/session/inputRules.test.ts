import { afterEach, describe, expect, it, vi } from "vitest";
import { nicknameToCheck, scheduleNicknameCheck } from "./nicknameCheck";
import { checkNewPin, isValidPin, pinFieldValue, pinVerdict, remainingAttempts } from "./pinRule";
import { textsFor } from "../shared/texts";
import { previewKind, previewSizeLabel, shortDigest } from "../shared/previewKind";

describe("PIN rule", () => {
  it.each([
    ["12a34b56", "123456"],
    ["123456789", "12345678"],
    [" 1 2 3 ", "123"],
  ])("the field keeps digits only, at most 8: %j gives %j", (typed, kept) => {
    expect(pinFieldValue(typed)).toBe(kept);
  });

  it.each([
    ["12345", false],
    ["123456", true],
    [" 12345678 ", true],
    ["123456789", false],
    ["12345a", false],
    ["１２３４５６", false],
  ])("%j valid: %s", (pin, valid) => {
    expect(isValidPin(pin)).toBe(valid);
  });

  it.each([
    [undefined, 5],
    [0, 5],
    [2, 3],
    [4, 1],
    [7, 1],
  ])("%s failures leave %i attempts shown", (failed, left) => {
    expect(remainingAttempts(failed)).toBe(left);
  });
});

describe("PIN forms", () => {
  const en = textsFor("en");
  it.each([
    ["12345", "12345", { error: "Enter a 6 to 8 digit numeric PIN." }],
    ["123456", "123457", { error: "PINs do not match." }],
    [" 123456", "123456 ", { pin: "123456" }],
    ["12345678", "12345678", { pin: "12345678" }],
  ])("setup %j / %j", (pin, confirmation, result) => {
    expect(checkNewPin(pin, confirmation, en)).toEqual(result);
  });

  it.each([
    [{ valid: true, wiped: false, remaining_attempts: 5 }, { kind: "unlocked" }],
    [{ valid: false, wiped: true, remaining_attempts: 0 }, { kind: "wiped" }],
    [
      { valid: false, wiped: false, remaining_attempts: 3 },
      { kind: "retry", remaining: 3, error: "Invalid PIN. Remaining attempts: 3" },
    ],
  ])("the host answer %o gives %o", (reply, verdict) => {
    expect(pinVerdict(reply, en)).toEqual(verdict);
  });
});

describe("nickname availability check", () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    ["@ab", null],
    ["  ab ", null],
    ["@AnaRo", "anaro"],
    [" Bob ", "bob"],
    ["@@ana", "@ana"],
  ])("%j is checked as %j", (typed, sent) => {
    expect(nicknameToCheck(typed)).toBe(sent);
  });

  it("asks 350 ms after the last change, once; a reply after a later change still counts", async () => {
    vi.useFakeTimers();
    const replies: ((value: { available: boolean }) => void)[] = [];
    const check = vi.fn(() => new Promise<{ available: boolean }>((resolve) => replies.push(resolve)));
    const state = { checking: false, available: null as boolean | null };
    const port = {
      check,
      setChecking: (checking: boolean) => void (state.checking = checking),
      setAvailable: (available: boolean | null) => void (state.available = available),
    };
    let cancel = scheduleNicknameCheck("@An", port);
    vi.advanceTimersByTime(200);
    cancel();
    cancel = scheduleNicknameCheck("@AnaRo", port);
    vi.advanceTimersByTime(349);
    expect(check).not.toHaveBeenCalled();
    expect(state.checking).toBe(true);
    vi.advanceTimersByTime(1);
    expect(check).toHaveBeenCalledExactlyOnceWith("anaro");
    cancel();
    scheduleNicknameCheck("@a", port);
    replies[0]({ available: false });
    await vi.advanceTimersByTimeAsync(0);
    expect(state).toEqual({ checking: false, available: false });
  });

  it("a failed check makes the availability unknown", async () => {
    const state = { available: true as boolean | null };
    vi.useFakeTimers();
    scheduleNicknameCheck("zoe", {
      check: () => Promise.reject(new Error("down")),
      setChecking: () => undefined,
      setAvailable: (available) => void (state.available = available),
    });
    await vi.advanceTimersByTimeAsync(350);
    expect(state.available).toBeNull();
  });
});

describe("preview viewer", () => {
  const ascii = (text: string) => new TextEncoder().encode(text);
  it.each([
    ["image/svg+xml", "<svg/>", "image"],
    ["application/pdf", "%PDF-1.7\n", "pdf"],
    ["text/csv", "a,b", "text"],
    ["audio/wav", "RIFF", "audio"],
    ["application/octet-stream", "%PDF-1.7", "other"],
    ["application/pdf; x", "%PDF-1.7", "other"],
    // declared a PDF, but the bytes are not one: never in the unsandboxed frame
    ["application/pdf", "<html><script>1</script>", "other"],
    ["application/pdf", " %PDF-1.7", "other"],
    ["application/pdf", "%PD", "other"],
    ["application/pdf", "", "other"],
  ])("%s holding %j shows as %s", (mime, content, kind) => {
    expect(previewKind(mime, ascii(content))).toBe(kind);
  });

  it.each([
    [0, "1 KB"],
    [300, "1 KB"],
    [1536, "2 KB"],
    [209_715_200, "204800 KB"],
  ])("%i bytes: %s", (size, label) => {
    expect(previewSizeLabel(size)).toBe(label);
  });

  it("shows 24 digits of the digest", () => {
    expect(shortDigest("a".repeat(64))).toBe(`${"a".repeat(24)}…`);
  });
});
