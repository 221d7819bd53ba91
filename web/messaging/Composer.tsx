import { useEffect, useRef } from "react";
import { Paperclip, Pencil, Send, X } from "lucide-react";
import type { ChosenFile } from "../requests/messagePayloads";
import type { MessagingRoot, MessagingStore } from "./messagingStore";
import type { UiTexts } from "../shared/texts";
import { TransferSpinner } from "../shared/TransferSpinner";
import { useEscapeToClose } from "../shared/escapeClose";
import { Spinner } from "../shared/ui";
import { VoiceRecorderBar } from "../voice/VoiceRecorderBar";
import { withDictatedText } from "../voice/recorderValues";
import { withFileLimit } from "../shared/fileLimit";
import type { Messaging } from "./useMessaging";
import { withWholeNames } from "../shared/wholeTerms";

export interface ComposerProps {
  state: MessagingRoot;
  texts: UiTexts;
  update: MessagingStore["update"];
  actions: Messaging["actions"];
}

export function Composer({ state, texts, update, actions }: ComposerProps) {
  const chooser = useRef<HTMLInputElement | null>(null);
  const textField = useRef<HTMLInputElement | null>(null);
  const group = state.selectedGroup;
  const editing = state.editingMessage !== null;
  const editingId = state.editingMessage?.id ?? null;
  useEffect(() => {
    // The pencil hands the message's text to the field: type on at its end.
    const field = textField.current;
    if (editingId === null || !field) return;
    field.focus();
    field.setSelectionRange(field.value.length, field.value.length);
  }, [editingId]);
  useEscapeToClose(actions.cancelEdit, editing);
  const placeholder = group
    ? `${texts.writeGroupMessagePrefix} "${group.name}" (Multi-KEM-768)...`
    : texts.writeMessage;
  const canSend = !state.sendingMessage && state.composerText.trim() !== "";
  return (
    <div className="border-t border-slate-800/80 bg-kv-panel px-3 py-3 lg:px-5">
      {editing && (
        <div className="mb-2 flex items-center gap-2 rounded-lg bg-amber-500/10 px-3 py-1.5 text-xs text-amber-200">
          <Pencil className="h-3.5 w-3.5" aria-hidden="true" />
          <span className="flex-1" data-testid="editing-banner">
            {withWholeNames(texts.editingMsgBanner)}
          </span>
          <button type="button" aria-label="×" onClick={actions.cancelEdit} className="hover:text-amber-50">
            <X className="h-3.5 w-3.5" aria-hidden="true" />
          </button>
        </div>
      )}
      <form
        className="flex items-center gap-2"
        onSubmit={(event) => {
          event.preventDefault();
          void actions.sendOrEditMessage(state.composerText);
        }}
      >
        {!state.recordingVoice && !editing && (
          <button
            type="button"
            data-tip={withFileLimit(texts.sendKestraSendTooltip)}
            aria-label={withFileLimit(texts.sendKestraSendTooltip)}
            disabled={state.sendingMessage}
            onClick={() => chooser.current?.click()}
            className="rounded-lg p-2 text-slate-400 hover:bg-slate-800 hover:text-slate-100 disabled:cursor-not-allowed disabled:opacity-50"
          >
            {state.sendingFilePercent !== null ? (
              <TransferSpinner percent={state.sendingFilePercent} language={state.uiLanguage} />
            ) : (
              <Paperclip className="h-4 w-4" aria-hidden="true" />
            )}
          </button>
        )}
        <input
          ref={chooser}
          type="file"
          className="hidden"
          data-testid="file-chooser"
          onChange={(event) => {
            // Emptied at once, so that choosing the same file again sends it again.
            const files = Array.from(event.currentTarget.files ?? []) as ChosenFile[];
            event.currentTarget.value = "";
            void actions.sendAttachment(files);
          }}
        />
        {/* Kept while editing too: dictate-and-send then saves the dictated text as the edit. */}
        <VoiceRecorderBar
          disabled={state.sendingMessage}
          sending={state.sendingMessage}
          onSendVoice={actions.sendVoiceNote}
          onDictateText={(text) => update((now) => ({ composerText: withDictatedText(now.composerText, text) }))}
          onDictateAndSend={actions.sendOrEditMessage}
          onRecordingChange={(recordingVoice) => update({ recordingVoice })}
        />
        {!state.recordingVoice && (
          <>
            <input
              ref={textField}
              type="text"
              value={state.composerText}
              placeholder={placeholder}
              data-testid="composer-input"
              onChange={(event) => update({ composerText: event.target.value })}
              className="min-w-0 flex-1 rounded-xl border border-slate-700/80 bg-slate-900/70 px-3 py-2.5 text-sm text-ellipsis text-slate-100 outline-none focus:border-sky-500/60"
            />
            <button
              type="submit"
              disabled={!canSend}
              aria-label={texts.sendVoiceBtn}
              data-testid="composer-send"
              className="rounded-xl bg-sky-500 p-2.5 text-white hover:bg-sky-400 disabled:cursor-not-allowed disabled:opacity-50"
            >
              {state.sendingMessage ? <Spinner className="h-4 w-4" /> : <Send className="h-4 w-4" aria-hidden="true" />}
            </button>
          </>
        )}
      </form>
    </div>
  );
}
