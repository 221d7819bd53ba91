import { LoaderCircle, MessageSquare, Mic, Send, Sparkles, Square, Trash2 } from "lucide-react";
import { useEffect, useLayoutEffect, useState, useSyncExternalStore } from "react";
import { dictate } from "../requests/calls";
import { currentTexts } from "../shared/texts";
import { cx } from "../shared/ui";
import { createRecorderController, type RecorderProps } from "./recorderController";
import { barHeightPx, elapsedText } from "./recorderValues";
import { nativeVoiceHost, type VoiceHost } from "./voiceHost";

const dictationTooltip = "Dettatura Vocale (Parla e trascrivi in testo)";

export interface VoiceRecorderBarProps extends RecorderProps {
  host?: VoiceHost;
}

/** The composer's microphone: records a voice note or a dictation through the native recorder. */
export function VoiceRecorderBar({ host = nativeVoiceHost, ...props }: VoiceRecorderBarProps) {
  const [controller] = useState(() =>
    createRecorderController({
      host,
      dictate,
      micAccessError: () => currentTexts().micAccessError,
      props,
    }),
  );
  useLayoutEffect(() => controller.setProps(props));
  useEffect(() => () => controller.dispose(), [controller]);
  const state = useSyncExternalStore(controller.subscribe, controller.get, controller.get);
  const texts = currentTexts();
  const idleBlocked = props.disabled || props.sending || state.dictating;
  const canDictate = props.onDictateText !== undefined || props.onDictateAndSend !== undefined;

  if (state.recorderMode) {
    const voice = state.recorderMode === "voice";
    return (
      <div
        data-testid="voice-recorder-bar"
        className={cx(
          "flex min-w-0 flex-1 flex-wrap items-center gap-x-2 gap-y-1.5 rounded-xl border px-3 py-2",
          voice ? "border-emerald-500/40 bg-emerald-500/10" : "border-sky-500/40 bg-sky-500/10",
        )}
      >
        <span className={cx("h-2.5 w-2.5 shrink-0 animate-pulse rounded-full", voice ? "bg-red-500" : "bg-sky-400")} />
        <span data-testid="voice-elapsed" className="shrink-0 font-mono text-xs whitespace-nowrap text-slate-200">
          {voice ? "" : "Dettatura "}
          {elapsedText(state.elapsedSeconds)}
        </span>
        {/* The newest levels are at the end: a narrow bar shows those and drops the oldest. */}
        <div
          className="flex h-7 min-w-12 flex-1 basis-0 items-center justify-end gap-0.5 overflow-hidden"
          data-testid="voice-level-meter"
        >
          {state.levelBars.map((value, index) => (
            <span
              key={index}
              className={cx("w-1 shrink-0 rounded-full", voice ? "bg-emerald-400" : "bg-sky-400")}
              style={{ height: `${barHeightPx(value)}px` }}
            />
          ))}
        </div>
        <button
          type="button"
          data-tip={texts.cancelVoiceTooltip}
          aria-label={texts.cancelVoiceTooltip}
          onClick={controller.cancelRecording}
          className="shrink-0 rounded-lg p-1.5 text-slate-400 hover:bg-slate-800 hover:text-red-300"
        >
          <Trash2 size={16} />
        </button>
        {voice ? (
          <button
            type="button"
            data-testid="voice-send"
            data-tip={texts.sendVoiceTooltip}
            onClick={() => void controller.sendRecordedVoice()}
            className="inline-flex shrink-0 items-center gap-1.5 rounded-lg bg-emerald-500/90 px-3 py-1.5 text-xs font-semibold whitespace-nowrap text-white hover:bg-emerald-500"
          >
            <Square size={12} />
            <Send size={14} />
            {texts.sendVoiceBtn}
          </button>
        ) : (
          <div className="ml-auto flex shrink-0 gap-2">
            <button
              type="button"
              data-testid="dictation-insert"
              onClick={() => void controller.finishDictation(false)}
              className="inline-flex items-center gap-1.5 rounded-lg border border-sky-500/40 px-2.5 py-1.5 text-xs font-semibold whitespace-nowrap text-sky-200 hover:bg-sky-500/10"
            >
              <MessageSquare size={14} />
              Inserisci testo
            </button>
            <button
              type="button"
              data-testid="dictation-send"
              onClick={() => void controller.finishDictation(true)}
              className="inline-flex items-center gap-1.5 rounded-lg bg-sky-500/90 px-2.5 py-1.5 text-xs font-semibold whitespace-nowrap text-white hover:bg-sky-500"
            >
              <Send size={14} />
              Detta e Invia
            </button>
          </div>
        )}
      </div>
    );
  }

  const busy = props.sending || state.dictating;
  return (
    <div className="flex min-w-0 items-center gap-1">
      <button
        type="button"
        data-testid="voice-record"
        data-tip={texts.voiceRecordTooltip}
        aria-label={texts.voiceRecordTooltip}
        disabled={idleBlocked}
        onClick={() => void controller.startRecording("voice")}
        className="rounded-lg p-2 text-slate-400 transition hover:bg-slate-800 hover:text-emerald-300 disabled:cursor-not-allowed disabled:opacity-50"
      >
        {busy ? <LoaderCircle size={18} className="animate-spin" /> : <Mic size={18} />}
      </button>
      {canDictate && (
        <button
          type="button"
          data-testid="voice-dictate"
          data-tip={dictationTooltip}
          aria-label={dictationTooltip}
          disabled={idleBlocked}
          onClick={() => void controller.startRecording("dictate")}
          className="rounded-lg p-2 text-slate-400 transition hover:bg-slate-800 hover:text-sky-300 disabled:cursor-not-allowed disabled:opacity-50"
        >
          <Sparkles size={18} />
        </button>
      )}
      {state.recorderError && (
        <span data-testid="voice-error" data-tip={state.recorderError} className="truncate text-xs text-red-400">
          {state.recorderError}
        </span>
      )}
    </div>
  );
}
