import { startsLikePdf } from "../foundation/codecs";

export type PreviewKind = "image" | "pdf" | "text" | "audio" | "other";

/**
 * How a preview shows, by its type. A PDF's frame runs the engine's viewer without a sandbox, so only bytes that
 * really are a PDF, in a file of that type, get one; anything else declared a PDF shows as "other".
 */
export function previewKind(mimeType: string, bytes: Uint8Array): PreviewKind {
  if (mimeType.startsWith("image/")) return "image";
  if (mimeType === "application/pdf") return startsLikePdf(bytes) ? "pdf" : "other";
  if (mimeType.startsWith("text/")) return "text";
  if (mimeType.startsWith("audio/")) return "audio";
  return "other";
}

/** The size line of the viewer: whole kilobytes, at least 1. */
export function previewSizeLabel(size: number): string {
  return `${Math.max(1, Math.round(size / 1024))} KB`;
}

/** The digest line: the first 24 hexadecimal digits and an ellipsis. */
export function shortDigest(sha256: string): string {
  return `${sha256.slice(0, 24)}…`;
}
