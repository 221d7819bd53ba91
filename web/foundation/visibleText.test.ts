import { readFileSync } from "node:fs";
import * as v from "valibot";
import { describe, expect, it } from "vitest";
import { sanitizeFileName } from "./codecs";
import { nameText } from "./http/shapes";
import { visibleText } from "./visibleText";

// The same cases the host's name cleaning is tested with (tests/native/download_name_test.cpp).
const { cases } = JSON.parse(
  readFileSync(new URL("../../tests/fixtures/hidden-names.json", import.meta.url), "utf8"),
) as { cases: { stored: string; shown: string }[] };

describe("names from others", () => {
  it.each(cases)("$stored is shown and saved as $shown", ({ stored, shown }) => {
    expect(sanitizeFileName(stored)).toBe(shown);
    // a name that entered with an answer is shown as the file it names is saved
    expect(sanitizeFileName(v.parse(nameText, stored))).toBe(shown);
    expect(v.parse(nameText, stored)).toBe(visibleText(stored));
  });

  it("drops the controls a percent-encoded name hides too", () => {
    expect(sanitizeFileName("invoice%E2%80%AEfdp.exe")).toBe("invoicefdp.exe");
    expect(sanitizeFileName("a%C2%85b%E2%80%A8c.txt")).toBe("abc.txt");
  });

  it("keeps every other character in its order", () => {
    const text = "Ana Müller · Équipe 東京 👩‍💻";
    expect(visibleText(text)).toBe("Ana Müller · Équipe 東京 👩💻");
  });
});
