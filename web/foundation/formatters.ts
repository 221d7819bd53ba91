// Display helpers shared by the screens; their texts do not follow the UI
// language.
import { createElement, type ReactElement } from "react";
import { FileArchive, FileKey, FileSpreadsheet, FileText, Image, Music, Video, type LucideIcon } from "lucide-react";

export function formatSize(bytes?: number | null): string {
  if (!bytes || Number.isNaN(bytes)) return "0 KB";
  if (bytes >= 1_000_000) return `${(bytes / 1_048_576).toFixed(1)} MB`;
  return `${Math.max(1, Math.round(bytes / 1024))} KB`;
}

export function formatLastSeen(time?: string | null, fallback = "Offline"): string {
  if (!time) return fallback;
  const at = new Date(time).getTime();
  if (Number.isNaN(at)) return fallback;
  const seconds = Math.max(0, Math.floor((Date.now() - at) / 1000));
  if (seconds < 60) return "1m";
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}m`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h`;
  return `${Math.floor(hours / 24)}d`;
}

export interface OsLabel {
  label: string;
  isMobile: boolean;
}

const osRules: readonly [readonly string[], string, boolean][] = [
  [["ios", "iphone", "ipad"], "iOS", true],
  [["android"], "Android", true],
  [["mac", "darwin"], "macOS", false],
  [["win"], "Windows", false],
  [["chromeos", "cros"], "ChromeOS", false],
  [["linux", "ubuntu", "debian", "fedora"], "Linux", false],
  [["mobile"], "Mobile", true],
];

export function osLabel(osName?: string | null, nodeType?: string | null): OsLabel {
  const t = `${osName ?? ""} ${nodeType ?? ""}`.toLowerCase();
  for (const [needles, label, isMobile] of osRules) {
    if (needles.some((needle) => t.includes(needle))) return { label, isMobile };
  }
  return { label: (osName ?? "").trim() || "Desktop", isMobile: false };
}

export type FileKind = "image" | "spreadsheet" | "archive" | "audio" | "video" | "text" | "other";

interface FileKindRule {
  kind: FileKind;
  mime: (type: string) => boolean;
  endings: readonly string[];
}

const fileKindRules: readonly FileKindRule[] = [
  {
    kind: "image",
    mime: (t) => t.startsWith("image/"),
    endings: [".png", ".jpg", ".jpeg", ".webp", ".gif", ".svg", ".bmp", ".heic", ".tif", ".tiff"],
  },
  {
    kind: "spreadsheet",
    mime: (t) => ["spreadsheet", "excel", "csv"].some((part) => t.includes(part)),
    endings: [".xls", ".xlsx", ".csv", ".ods", ".tsv"],
  },
  {
    kind: "archive",
    mime: (t) => ["zip", "compressed", "archive", "tar"].some((part) => t.includes(part)),
    endings: [".zip", ".tar", ".gz", ".tgz", ".7z", ".rar", ".bz2", ".xz"],
  },
  {
    kind: "audio",
    mime: (t) => t.startsWith("audio/"),
    endings: [".mp3", ".wav", ".m4a", ".ogg", ".opus", ".flac", ".aac"],
  },
  {
    kind: "video",
    mime: (t) => t.startsWith("video/"),
    endings: [".mp4", ".mov", ".webm", ".mkv", ".avi", ".m4v"],
  },
  {
    kind: "text",
    mime: (t) => t === "application/pdf" || t.startsWith("text/") || t.includes("word") || t.includes("document"),
    endings: [".pdf", ".doc", ".docx", ".txt", ".md", ".rtf", ".json", ".xml", ".yaml", ".yml", ".odt"],
  },
];

export interface FileTypeItem {
  name?: string | null;
  mimeType?: string | null;
}

export function fileKind(item: FileTypeItem): FileKind {
  const name = (item.name ?? "").toLowerCase();
  const type = (item.mimeType ?? "").toLowerCase();
  const rule = fileKindRules.find((r) => r.mime(type) || r.endings.some((ending) => name.endsWith(ending)));
  return rule ? rule.kind : "other";
}

export const fileKindIcons: Readonly<Record<FileKind, { icon: LucideIcon; color: string }>> = {
  image: { icon: Image, color: "#34D399" },
  spreadsheet: { icon: FileSpreadsheet, color: "#4ADE80" },
  archive: { icon: FileArchive, color: "#FBBF24" },
  audio: { icon: Music, color: "#C084FC" },
  video: { icon: Video, color: "#FB7185" },
  text: { icon: FileText, color: "#38BDF8" },
  other: { icon: FileKey, color: "#38BDF8" },
};

export function fileTypeIcon(item: FileTypeItem, size: string | number = "1.25rem"): ReactElement {
  const { icon, color } = fileKindIcons[fileKind(item)];
  return createElement(icon, { color, style: { width: size, height: size, flexShrink: 0 }, "aria-hidden": true });
}
