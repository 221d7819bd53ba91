import { describe, expect, test } from "vitest";
import {
  LanguageTable,
  changeUiLanguage,
  chooseStartupLanguage,
  currentTexts,
  fillPlaceholders,
  languageStorageKey,
  textsFor,
  type LanguageCode,
} from "./index";

/** A stand-in for the web view's local storage; `failReads` / `failWrites` make it throw as a blocked storage does. */
function memoryStorage(
  initial: Record<string, string> = {},
  options: { failReads?: boolean; failWrites?: boolean } = {},
) {
  const values = new Map(Object.entries(initial));
  return {
    values,
    getItem(key: string): string | null {
      if (options.failReads) throw new DOMException("blocked", "SecurityError");
      return values.get(key) ?? null;
    },
    setItem(key: string, value: string): void {
      if (options.failWrites) throw new DOMException("full", "QuotaExceededError");
      values.set(key, value);
    },
  };
}

describe("chooseStartupLanguage", () => {
  test.each<[string, string | undefined, string, LanguageCode]>([
    ["a stored code wins over the system language", "en", "de-DE", "en"],
    ["each stored code is taken", "zh", "it-IT", "zh"],
    ["a stored code in upper case is ignored", "EN", "fr-FR", "fr"],
    ["a seventh language's code is ignored", "pt", "es-ES", "es"],
    ["an empty stored value is ignored", "", "de", "de"],
    ["Brazilian Portuguese gives Italian", undefined, "pt-BR", "it"],
    ["Austrian German gives German", undefined, "de-AT", "de"],
    ["Chinese as written in China gives Chinese", undefined, "zh-CN", "zh"],
    ["Canadian French gives French", undefined, "fr-CA", "fr"],
    ["the tag is compared lower-cased", undefined, "EN-gb", "en"],
    ["an empty tag gives Italian", undefined, "", "it"],
  ])("%s", (_case, stored, tag, expected) => {
    const storage = memoryStorage(stored === undefined ? {} : { [languageStorageKey]: stored });
    expect(chooseStartupLanguage(storage, tag)).toBe(expected);
  });

  test("a storage that cannot be read gives Italian even when the system language would match", () => {
    expect(chooseStartupLanguage(memoryStorage({}, { failReads: true }), "en-US")).toBe("it");
  });

  test("an ignored stored value stays in storage", () => {
    const storage = memoryStorage({ [languageStorageKey]: "EN" });
    chooseStartupLanguage(storage, "de-DE");
    expect(storage.values.get(languageStorageKey)).toBe("EN");
  });
});

describe("changeUiLanguage", () => {
  test("switches the page, then stores the bare code; screens reading currentTexts follow", () => {
    const storage = memoryStorage({ [languageStorageKey]: "it" });
    const calls: string[] = [];
    changeUiLanguage(
      "de",
      (code) => {
        calls.push(`set ${code} (stored ${storage.values.get(languageStorageKey)})`);
      },
      storage,
    );
    expect(calls).toEqual(["set de (stored it)"]);
    expect(storage.values.get(languageStorageKey)).toBe("de");
    expect(currentTexts(storage, "en-US")).toBe(LanguageTable.de);
  });

  test("a failed write still switches the page, and currentTexts keeps the earlier language", () => {
    const storage = memoryStorage({ [languageStorageKey]: "es" }, { failWrites: true });
    let uiLanguage: LanguageCode = "es";
    expect(() =>
      changeUiLanguage(
        "fr",
        (code) => {
          uiLanguage = code;
        },
        storage,
      ),
    ).not.toThrow();
    expect(uiLanguage).toBe("fr");
    expect(currentTexts(storage, "en-US")).toBe(LanguageTable.es);
  });
});

describe("texts of a code", () => {
  test.each(["pt", "EN", "", "constructor", "__proto__"])("%j has no entry and shows Italian", (code) => {
    expect(textsFor(code)).toBe(LanguageTable.it);
  });

  test("currentTexts falls back to Italian when storage is blocked", () => {
    expect(currentTexts(memoryStorage({ [languageStorageKey]: "en" }, { failReads: true }), "en")).toBe(
      LanguageTable.it,
    );
  });
});

describe("fillPlaceholders", () => {
  test.each<[string, string, Record<string, string | number>, string]>([
    [
      "both counts of a banner",
      LanguageTable.en.quorumApprovedBanner,
      { count: 2, required: 3 },
      "Post-Quantum quorum reached (2/3). Operation authorized.",
    ],
    [
      "a policy name between quotes",
      LanguageTable.en.quorumBioApprovePrompt,
      { policy: "Wire > 10k" },
      'KestraWard: Approve "Wire > 10k"',
    ],
    [
      "the remaining attempts",
      LanguageTable.it.quorumPinInvalid,
      { remaining: 0 },
      "PIN Vault non valido (0 tentativi rimasti).",
    ],
    ["only the first occurrence", "{total} and {total}", { total: 5 }, "5 and {total}"],
    ["a placeholder without a value stays", "of {total}", { count: 1 }, "of {total}"],
    ["replacement patterns in a value stay literal", "{policy}", { policy: "$& $' $1" }, "$& $' $1"],
    [
      "a value that looks like a placeholder is not filled again",
      "{policy} / {count}",
      { policy: "{count}", count: 7 },
      "{count} / 7",
    ],
    ["a text without placeholders is unchanged", "Lock Vault", { count: 1 }, "Lock Vault"],
  ])("%s", (_case, text, values, expected) => {
    expect(fillPlaceholders(text, values)).toBe(expected);
  });
});
