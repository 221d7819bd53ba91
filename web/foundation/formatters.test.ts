import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fileKind, fileKindIcons, fileTypeIcon, formatLastSeen, formatSize, osLabel } from "./formatters";

describe("formatSize", () => {
  it.each([
    [undefined, "0 KB"],
    [0, "0 KB"],
    [Number.NaN, "0 KB"],
    [1, "1 KB"],
    [511, "1 KB"],
    [512, "1 KB"],
    [1_536, "2 KB"],
    [999_999, "977 KB"],
    [1_000_000, "1.0 MB"],
    [1_048_576, "1.0 MB"],
    [209_715_200, "200.0 MB"],
  ])("%s bytes show %j", (bytes, expected) => {
    expect(formatSize(bytes)).toBe(expected);
  });
});

describe("formatLastSeen", () => {
  const now = Date.parse("2026-05-10T12:00:00Z");
  const ago = (seconds: number) => new Date(now - seconds * 1000).toISOString();
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(now);
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it.each([
    [ago(30), "1m"],
    [ago(0), "1m"],
    [ago(-600), "1m"],
    [ago(60), "1m"],
    [ago(119), "1m"],
    [ago(120), "2m"],
    [ago(59 * 60), "59m"],
    [ago(60 * 60), "1h"],
    [ago(23 * 3600), "23h"],
    [ago(24 * 3600), "1d"],
    [ago(3 * 86400 + 5000), "3d"],
    ["not a date", "Offline"],
    [undefined, "Offline"],
    ["", "Offline"],
  ])("%j shows %j", (time, expected) => {
    expect(formatLastSeen(time)).toBe(expected);
  });

  it("uses the given fallback", () => {
    expect(formatLastSeen(null, "—")).toBe("—");
  });
});

describe("osLabel", () => {
  it.each([
    ["Darwin", undefined, "macOS", false],
    [undefined, "mobile", "Mobile", true],
    ["  Haiku R1  ", "desktop", "Haiku R1", false],
    [undefined, undefined, "Desktop", false],
    ["iPadOS", undefined, "iOS", true],
    ["Android 14", "mobile", "Android", true],
    ["Windows", "desktop", "Windows", false],
    ["CrOS", undefined, "ChromeOS", false],
    ["debian", undefined, "Linux", false],
    ["linux", "mobile", "Linux", false],
    ["   ", undefined, "Desktop", false],
  ])("%j / %j gives %s", (osName, nodeType, label, isMobile) => {
    expect(osLabel(osName, nodeType)).toEqual({ label, isMobile });
  });
});

describe("fileTypeIcon", () => {
  it.each([
    [{ name: "DATA.CSV", mimeType: "application/octet-stream" }, "spreadsheet"],
    [{ name: "voice.mp4", mimeType: "audio/mp4" }, "audio"],
    [{ name: "clip.mp4", mimeType: "" }, "video"],
    [{ name: "secret.kvale" }, "other"],
    [{ name: "photo", mimeType: "IMAGE/PNG" }, "image"],
    [{ name: "a.tgz", mimeType: null }, "archive"],
    [{ name: "x", mimeType: "application/x-tar" }, "archive"],
    [{ name: "report", mimeType: "application/pdf" }, "text"],
    [{ name: "letter", mimeType: "application/vnd.openxmlformats-officedocument.wordprocessingml.document" }, "text"],
    [
      { name: "sheet.xlsx", mimeType: "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet" },
      "spreadsheet",
    ],
    [{}, "other"],
  ])("%j is %s", (item, kind) => {
    expect(fileKind(item)).toBe(kind);
  });

  it("draws the kind's icon in its colour at the given size", () => {
    const element = fileTypeIcon({ name: "song.flac" }) as unknown as {
      type: unknown;
      props: { color: string; style: { width: string } };
    };
    expect(element.type).toBe(fileKindIcons.audio.icon);
    expect(element.props.color).toBe("#C084FC");
    expect(element.props.style.width).toBe("1.25rem");
    const large = fileTypeIcon({ name: "a.bin" }, 32) as unknown as {
      props: { color: string; style: { height: number } };
    };
    expect(large.props.color).toBe("#38BDF8");
    expect(large.props.style.height).toBe(32);
  });
});
