import { Mic, Pause, Play, ShieldCheck } from "lucide-react";
import { type MouseEvent, useEffect, useMemo, useRef, useState } from "react";
import { cryptoVault } from "../crypto";
import { currentTexts } from "../shared/texts";
import { cx } from "../shared/ui";
import { barHeightPx } from "./recorderValues";
import { VoiceNoteAudio } from "./voiceNoteAudio";
import {
  initialDuration,
  nextPlaybackRate,
  type PlaybackRate,
  playedBars,
  playTimeText,
  seekTime,
  type VoiceMessageRecord,
  voicePayloadOf,
  waveformBarsOf,
} from "./voiceNotes";

export interface VoiceMessagePlayerProps {
  msg: VoiceMessageRecord;
  decryptedRaw: string | null | undefined;
  mine: boolean;
}

const textOr = (value: unknown, fallback: string): string =>
  typeof value === "string" && value !== "" ? value : fallback;

/** A voice note in a chat bubble; its audio is decrypted into memory only when first played. */
export function VoiceMessagePlayer({ msg, decryptedRaw, mine }: VoiceMessagePlayerProps) {
  const texts = currentTexts();
  // read once per decrypted text: the player draws again at every time update while it plays
  const payload = useMemo(() => voicePayloadOf(decryptedRaw), [decryptedRaw]);
  const metadata = (msg.metadata ?? {}) as Record<string, unknown>;
  const bars = useMemo(() => waveformBarsOf(payload, msg.metadata), [payload, msg.metadata]);
  const [playing, setPlaying] = useState(false);
  const [playPosition, setPlayPosition] = useState(0);
  const [elementDuration, setElementDuration] = useState(0);
  const [playbackRate, setPlaybackRate] = useState<PlaybackRate>(1);
  const voiceRef = useRef<VoiceNoteAudio<HTMLAudioElement> | null>(null);
  const playDuration = elementDuration > 0 ? elementDuration : initialDuration(payload, metadata);

  useEffect(() => {
    const voice = new VoiceNoteAudio<HTMLAudioElement>({
      release: (preview) => cryptoVault.releasePreview(preview),
      make: (url) => {
        const audio = new Audio(url);
        audio.addEventListener("loadedmetadata", () => {
          if (Number.isFinite(audio.duration) && audio.duration > 0) setElementDuration(audio.duration);
        });
        audio.addEventListener("timeupdate", () => setPlayPosition(audio.currentTime));
        audio.addEventListener("ended", () => {
          setPlaying(false);
          setPlayPosition(0);
        });
        audio.addEventListener("pause", () => setPlaying(false));
        audio.addEventListener("play", () => setPlaying(true));
        return audio;
      },
      stop: (audio) => {
        audio.pause();
        audio.removeAttribute("src");
        audio.load();
      },
    });
    voiceRef.current = voice;
    return () => voice.dispose();
  }, []);

  async function ensureAudio(): Promise<HTMLAudioElement | null> {
    const voice = voiceRef.current;
    if (!voice || typeof payload?.base64 !== "string" || payload.base64 === "") return null;
    const base64 = payload.base64;
    const audio = await voice.ensure(() =>
      cryptoVault.openKestraSendAttachment(
        base64,
        textOr(payload.filename, textOr(metadata.filename, "voice.wav")),
        textOr(payload.mimeType, textOr(metadata.mime_type, "audio/wav")),
      ),
    );
    if (audio) audio.playbackRate = playbackRate;
    return audio;
  }

  async function togglePlay(event: MouseEvent) {
    event.stopPropagation();
    const audio = await ensureAudio();
    if (!audio) return;
    if (playing) audio.pause();
    else await audio.play();
  }

  async function seek(event: MouseEvent, index: number) {
    event.stopPropagation();
    const audio = await ensureAudio();
    if (!audio) return;
    const total = Number.isFinite(audio.duration) && audio.duration > 0 ? audio.duration : playDuration;
    if (total <= 0) return;
    const at = seekTime(index, bars.length, total);
    audio.currentTime = at;
    setPlayPosition(at);
    if (!playing) await audio.play();
  }

  function changeSpeed(event: MouseEvent) {
    event.stopPropagation();
    const next = nextPlaybackRate(playbackRate);
    setPlaybackRate(next);
    voiceRef.current?.withAudio((audio) => (audio.playbackRate = next));
  }

  if (typeof payload?.base64 !== "string" || payload.base64 === "") {
    return (
      <div data-testid="voice-player-decrypting" className="flex items-center gap-2 text-xs text-slate-400">
        <Mic size={14} className="animate-pulse" />
        {texts.decryptingVoice}
      </div>
    );
  }

  const played = playedBars(playPosition, playDuration, bars.length);
  const accent = mine ? "bg-sky-500" : "bg-emerald-500";
  return (
    <div
      data-testid="voice-player"
      // As wide as its bubble allows up to its own width; the bars narrow before anything leaves the bubble.
      className="flex w-72 max-w-full min-w-0 flex-col gap-1.5"
      onClick={(e) => e.stopPropagation()}
    >
      <div className="flex items-center gap-2">
        <button
          type="button"
          data-testid="voice-play"
          data-tip={playing ? texts.pauseTooltip : texts.playVoiceTooltip}
          aria-label={playing ? texts.pauseTooltip : texts.playVoiceTooltip}
          onClick={(event) => void togglePlay(event)}
          className={cx("flex h-9 w-9 shrink-0 items-center justify-center rounded-full text-white", accent)}
        >
          {playing ? <Pause size={16} /> : <Play size={16} />}
        </button>
        <div className="flex h-7 min-w-0 flex-1 items-center gap-px sm:gap-0.5">
          {bars.map((height, index) => (
            <button
              type="button"
              key={index}
              aria-label={`${index + 1}/${bars.length}`}
              onClick={(event) => void seek(event, index)}
              className={cx("max-w-1 min-w-px flex-1 rounded-full", index < played ? accent : "bg-slate-500/40")}
              style={{ height: `${barHeightPx(height)}px` }}
            />
          ))}
        </div>
        <button
          type="button"
          data-testid="voice-speed"
          data-tip={texts.playbackSpeedTooltip}
          onClick={changeSpeed}
          className="shrink-0 rounded-md border border-slate-600/60 px-1.5 py-0.5 text-[11px] font-semibold whitespace-nowrap text-slate-300"
        >
          {`${playbackRate}x`}
        </button>
      </div>
      <div className="flex items-center justify-between gap-2 text-[10px] text-slate-400">
        <span className="flex min-w-0 items-center gap-1">
          <ShieldCheck size={11} className="shrink-0" />
          <span className="truncate">{texts.voiceZeroDiskBadge}</span>
        </span>
        <span data-testid="voice-time" className="shrink-0 font-mono whitespace-nowrap">
          {playTimeText(playPosition, playDuration, playing)}
        </span>
      </div>
    </div>
  );
}
