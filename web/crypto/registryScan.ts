import { cryptoVault } from "./";

/** What the memory registry holds, as counts: never the bytes themselves. */
export interface RegistryScan {
  buffers: number;
  /** Registered arrays that still hold a byte other than zero. */
  unwiped: number;
  urls: number;
}

/**
 * Only a page driven by WebDriver (the test build's automation) gets a window function that scans the
 * registry, so the window tests can check that a lock left no plaintext behind; a release build never has it.
 */
export function exposeRegistryScan(): void {
  if (typeof navigator === "undefined" || !navigator.webdriver) return;
  const scan = (): RegistryScan => ({
    buffers: cryptoVault.activeBuffers.length,
    unwiped: cryptoVault.activeBuffers.filter((bytes) => bytes.some((byte) => byte !== 0)).length,
    urls: cryptoVault.activeBlobUrls.length,
  });
  Object.assign(window, { __kvRegistryScan: scan });
}
