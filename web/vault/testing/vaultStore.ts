import { initialSharedState } from "../../shared/sharedState";
import type { LanguageCode } from "../../shared/texts";
import { initialVaultState, type VaultRoot } from "../vaultState";

/** The vault screens' part of a freshly started page. */
export function vaultTestState(uiLanguage: LanguageCode = "en"): VaultRoot {
  return { ...initialSharedState(uiLanguage), ...initialVaultState([]) };
}
