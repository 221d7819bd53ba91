import { de } from "./de";
import { en } from "./en";
import { es } from "./es";
import { fr } from "./fr";
import { it, type UiTexts } from "./it";
import { zh } from "./zh";

export type { UiTexts };

export type LanguageCode = "it" | "en" | "de" | "fr" | "es" | "zh";

export interface LanguageOption {
  readonly code: LanguageCode;
  readonly label: string;
  readonly flag: string;
}

/** The choices of both language pickers, in picker order. */
export const LanguageOptions: readonly LanguageOption[] = [
  { code: "it", label: "IT", flag: "🇮🇹" },
  { code: "en", label: "EN", flag: "🇬🇧" },
  { code: "de", label: "DE", flag: "🇩🇪" },
  { code: "fr", label: "FR", flag: "🇫🇷" },
  { code: "es", label: "ES", flag: "🇪🇸" },
  { code: "zh", label: "中文", flag: "🇨🇳" },
];

export const LanguageTable: Readonly<Record<LanguageCode, UiTexts>> = {
  it,
  en,
  de,
  fr,
  es,
  zh,
};

/** Local-storage key of the chosen language; the value is the bare code. Nothing ever clears it. */
export const languageStorageKey = "kv_desktop_lang";

type StorageReader = Pick<Storage, "getItem">;
type StorageWriter = Pick<Storage, "setItem">;

/** Exactly one of the six codes, compared case-sensitively. */
export function isLanguageCode(value: unknown): value is LanguageCode {
  return typeof value === "string" && LanguageOptions.some((option) => option.code === value);
}

/**
 * The stored choice, else the system language (first two letters of its tag), else Italian. Any failure while
 * reading gives Italian, so a page whose storage cannot be read always starts in the fallback language.
 */
export function chooseStartupLanguage(storage?: StorageReader, languageTag?: string): LanguageCode {
  try {
    const stored = (storage ?? window.localStorage).getItem(languageStorageKey);
    if (isLanguageCode(stored)) return stored;
    const system = (languageTag ?? navigator.language).slice(0, 2).toLowerCase();
    return isLanguageCode(system) ? system : "it";
  } catch {
    return "it";
  }
}

/** The texts of a code; a code without a table entry shows the Italian texts. */
export function textsFor(code: string): UiTexts {
  return isLanguageCode(code) ? LanguageTable[code] : it;
}

/** The texts of the stored language, for the screens that read them at each render instead of `appTexts`. */
export function currentTexts(storage?: StorageReader, languageTag?: string): UiTexts {
  return textsFor(chooseStartupLanguage(storage, languageTag));
}

/**
 * Switches the page first, then remembers the choice. A failed write is ignored: the choice then holds for this
 * page in the screens that use `appTexts`.
 */
export function changeUiLanguage(
  code: LanguageCode,
  setUiLanguage: (code: LanguageCode) => void,
  storage?: StorageWriter,
): void {
  setUiLanguage(code);
  try {
    (storage ?? window.localStorage).setItem(languageStorageKey, code);
  } catch {
    // Storage refused the write; the in-page choice above stays.
  }
}

/**
 * Replaces the first occurrence of each named placeholder ("{count}") by its value. One pass over the text, so a
 * value that itself looks like a placeholder, or holds "$&", is inserted as it is.
 */
export function fillPlaceholders(text: string, values: Readonly<Record<string, string | number>>): string {
  const filled = new Set<string>();
  return text.replace(/\{([A-Za-z]+)\}/g, (placeholder, name: string) => {
    if (filled.has(name) || !Object.hasOwn(values, name)) return placeholder;
    filled.add(name);
    return String(values[name]);
  });
}
