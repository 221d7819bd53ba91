// The per-file limit of KestraSend and of the document vault, and the texts that name it.
import { perFileLimitBytes } from "../foundation/fileLimit";

export { perFileLimitBytes };
export const perFileLimitLabel = "200 MB";

/** The texts that name the per-file limit carry "2 MB"; they are shown with the real limit. */
export const withFileLimit = (text: string) => text.replace("2 MB", perFileLimitLabel);
