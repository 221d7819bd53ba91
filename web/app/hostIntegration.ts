import { useEffect } from "react";
import { isDesktopShell } from "../foundation/hostObject";
import { listenHostEvent } from "./hostEvents";
import { escapeFromHost } from "../shared/escapeClose";
import type { LanguageCode } from "../shared/texts";

/** Host event: an export chosen in the save dialog could not be written; the payload is the system's reason. */
export const exportFailedEvent = "kv://export-failed";

/** Host event: Escape was pressed in the window, wherever the focus was. */
export const escapeKeyEvent = "kv://escape-key";

/** What a failed export shows, as the vault's export does: the reason as it stands, else "Error". */
export function exportFailureText(payload: unknown): string {
  return typeof payload === "string" && payload.trim() !== "" ? payload : "Error";
}

/**
 * Keeps the host's own dialogs (save, alert, confirm, About) in the page's language, which the host reads from the
 * root element, shows the export failures that the host reports, and hears Escape in frames through the host.
 */
export function useHostIntegration(uiLanguage: LanguageCode, services: { alert(text: string): void }): void {
  useEffect(() => {
    document.documentElement.lang = uiLanguage;
  }, [uiLanguage]);
  useEffect(() => {
    if (!isDesktopShell()) return undefined;
    return listenHostEvent(exportFailedEvent, (event) => services.alert(exportFailureText(event.payload)));
  }, [services]);
  useEffect(() => {
    if (!isDesktopShell()) return undefined;
    return listenHostEvent(escapeKeyEvent, () => escapeFromHost(document));
  }, []);
}
