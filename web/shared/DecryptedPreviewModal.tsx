import { useEffect, useMemo, useRef, useState } from "react";
import { Download, FileKey, Music, ShieldCheck, X } from "lucide-react";
import type { DecryptedPreview } from "../crypto/previews";
import { sanitizeFileName } from "../foundation/codecs";
import { saveDownload } from "../foundation/saveDownload";
import { useEscapeToClose } from "./escapeClose";
import { previewKind, previewSizeLabel, shortDigest } from "./previewKind";
import { textPreviewOf } from "./textPreview";
import { currentTexts } from "./texts";
import { Button, IconButton, Spinner } from "./ui";
import { withWholeNames } from "./wholeTerms";

const viewerLookupMs = 100;
// Past this, the spinner gives way whatever the viewer says: a load it missed must not hide the file for good.
const longestSpinnerMs = 30_000;

/**
 * The engine's viewer takes a while to show the first page of a large file, so a spinner stays over it until then.
 * The viewer runs in a frame of its own inside this one, and this frame's document never finishes loading (WebKitGTK):
 * the spinner goes when the viewer's frame has loaded, or when this frame has (engines whose viewer is a plugin).
 */
function PdfFrame({ src, title }: { src: string; title: string }) {
  const [loaded, setLoaded] = useState(false);
  const frame = useRef<HTMLIFrameElement | null>(null);
  useEffect(() => {
    if (loaded) return undefined;
    const done = () => setLoaded(true);
    let viewer: HTMLIFrameElement | null = null;
    const lookup = setInterval(() => {
      const found = frame.current?.contentDocument?.querySelector("iframe") ?? null;
      if (found === null || found === viewer) return;
      viewer?.removeEventListener("load", done);
      viewer = found;
      viewer.addEventListener("load", done, { once: true });
    }, viewerLookupMs);
    const giveUp = setTimeout(done, longestSpinnerMs);
    return () => {
      clearInterval(lookup);
      clearTimeout(giveUp);
      viewer?.removeEventListener("load", done);
    };
  }, [loaded]);
  return (
    <div className="relative h-full w-full">
      {/* The engine's PDF viewer needs scripts and the blob's origin, so this frame has no sandbox: the viewer runs in
          an origin of its own and the file is shown, never run. Only real PDFs of that type come here (previewKind). */}
      <iframe ref={frame} src={src} title={title} className="h-full w-full bg-white" onLoad={() => setLoaded(true)} />
      {!loaded && (
        <div className="absolute inset-0 flex items-center justify-center bg-kv-page" data-testid="preview-loading">
          <Spinner className="h-10 w-10 text-sky-400" />
        </div>
      )}
    </div>
  );
}

export function DecryptedPreviewModal({ preview, onClose }: { preview: DecryptedPreview | null; onClose: () => void }) {
  const text = useMemo(
    () => (preview && previewKind(preview.mimeType, preview.bytes) === "text" ? textPreviewOf(preview.bytes) : ""),
    [preview],
  );
  useEscapeToClose(onClose, preview !== null);
  if (!preview) return null;
  const texts = currentTexts();
  const name = sanitizeFileName(preview.filename);
  const kind = previewKind(preview.mimeType, preview.bytes);
  const sizeLine = `(${previewSizeLabel(preview.size)})`;
  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/80 p-4 backdrop-blur-md"
      role="dialog"
      aria-modal="true"
    >
      <div className="flex h-[88vh] w-full max-w-5xl flex-col overflow-hidden rounded-2xl border border-sky-500/20 bg-kv-panel shadow-2xl">
        <header className="flex items-center gap-3 border-b border-slate-800/80 bg-kv-panel-2 px-5 py-3.5">
          <ShieldCheck className="h-5 w-5 shrink-0 text-emerald-300" aria-hidden="true" />
          <div className="min-w-0 flex-1">
            <p className="truncate text-sm font-semibold text-slate-100">{name}</p>
            <p className="truncate font-mono text-[10px] text-slate-500">
              {texts.decryptedInRamSub} · SHA-256: {shortDigest(preview.sha256)}
            </p>
          </div>
          <Button
            tone="secondary"
            onClick={() => void saveDownload(preview.blobUrl, name)}
            data-testid="preview-export"
            className="px-3 py-2 text-xs"
          >
            <Download className="h-4 w-4" aria-hidden="true" />
            {texts.exportToDiskBtn}
          </Button>
          <IconButton label={texts.cancel} icon={<X className="h-4 w-4" aria-hidden="true" />} onClick={onClose} />
        </header>
        <div className="min-h-0 flex-1 overflow-auto bg-kv-page/60">
          {kind === "image" && (
            <div className="flex h-full items-center justify-center p-4">
              <img src={preview.blobUrl} alt={name} className="max-h-full max-w-full object-contain" />
            </div>
          )}
          {kind === "pdf" && <PdfFrame key={preview.blobUrl} src={preview.blobUrl} title={name} />}
          {kind === "text" && (
            <pre className="p-5 font-mono text-xs leading-relaxed whitespace-pre-wrap text-slate-200">{text}</pre>
          )}
          {kind === "audio" && (
            <div className="flex h-full flex-col items-center justify-center gap-4 p-6 text-center">
              <Music className="h-16 w-16 text-violet-300" aria-hidden="true" />
              <p className="text-sm font-semibold text-slate-200">{name}</p>
              <audio src={preview.blobUrl} controls autoPlay className="w-full max-w-md" />
              <p className="text-xs text-slate-400">
                {texts.protectedAudioRam} {sizeLine}
              </p>
            </div>
          )}
          {kind === "other" && (
            <div className="flex h-full flex-col items-center justify-center gap-3 p-6 text-center">
              <FileKey className="h-16 w-16 text-sky-300" aria-hidden="true" />
              <p className="text-sm font-semibold text-slate-200">{name}</p>
              <p className="text-xs text-slate-400">
                {withWholeNames(texts.shaVerifiedDesc)} {sizeLine}
              </p>
            </div>
          )}
        </div>
      </div>
    </div>
  );
}
