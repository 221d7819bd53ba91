import type { ReactNode } from "react";
import { FileLock2, Pencil, Trash2 } from "lucide-react";
import { sanitizeFileName } from "../foundation/codecs";
import type { LanguageCode, UiTexts } from "../shared/texts";
import { TransferSpinner } from "../shared/TransferSpinner";
import { cx } from "../shared/ui";
import { VoiceMessagePlayer } from "../voice/VoiceMessagePlayer";
import { isVoiceMessage } from "../voice/voiceNotes";
import type { ChatMessage } from "./messagingState";

const timeOf = (createdAt: string | undefined) => {
  const at = createdAt ? new Date(createdAt) : null;
  return at && !Number.isNaN(at.getTime()) ? at.toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" }) : "";
};

export interface MessageBubbleProps {
  message: ChatMessage;
  text: string | undefined;
  own: boolean;
  /** Whom the bubble names as its sender, when it is another node's. */
  senderName: string | undefined;
  inGroup: boolean;
  texts: UiTexts;
  language: LanguageCode;
  /** Set while the file is being opened: how much of it was read, null while that is unknown. */
  opening?: number | null;
  onEdit: (message: ChatMessage) => void;
  onDelete: (message: ChatMessage) => void;
  onOpenFile: (message: ChatMessage) => void;
}

/** A file: its clear name from the metadata; the content is decrypted only when the bubble is clicked. */
function FileEntry({
  message,
  texts,
  language,
  opening,
}: Pick<MessageBubbleProps, "message" | "texts" | "language" | "opening">) {
  const name = message.metadata?.filename;
  return (
    <div className="flex items-center gap-2">
      <FileLock2 className="h-5 w-5 shrink-0 text-sky-300" aria-hidden="true" />
      <div className="min-w-0">
        <p className="truncate text-sm font-medium" data-testid="file-name">
          {name ? `📦 ${sanitizeFileName(name)}` : `📦 ${texts.kestraSendAttachment}`}
        </p>
        {opening === undefined ? (
          <p className="text-[11px] text-slate-400">{texts.clickToDecryptRam}</p>
        ) : (
          <p className="flex items-center gap-1.5 text-[11px] text-slate-300" data-testid="file-opening">
            <TransferSpinner percent={opening} language={language} className="h-3.5 w-3.5" />
            {texts.decryptingMsg}
          </p>
        )}
      </div>
    </div>
  );
}

/** An edit or delete button of an own bubble; its click never reaches the bubble, which opens files. */
function BubbleAction({
  label,
  testId,
  onClick,
  children,
}: {
  label: string;
  testId: string;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      data-tip={label}
      aria-label={label}
      data-testid={testId}
      onClick={(event) => {
        event.stopPropagation();
        onClick();
      }}
      className="rounded p-0.5 hover:text-slate-100"
    >
      {children}
    </button>
  );
}

export function MessageBubble({
  message,
  text,
  own,
  senderName,
  inGroup,
  texts,
  language,
  opening,
  onEdit,
  onDelete,
  onOpenFile,
}: MessageBubbleProps) {
  const isVoice = isVoiceMessage(message, text);
  const isFile = message.message_type === "kestrasend" && !isVoice;
  const edited = message.metadata?.edited === true;
  return (
    <div className={cx("flex", own ? "justify-end" : "justify-start")} data-testid="message-bubble">
      <div
        className={cx(
          "max-w-[75%] rounded-2xl px-4 py-2.5 text-slate-100",
          own ? (inGroup ? "bg-violet-600/40" : "bg-sky-600/35") : "bg-slate-800/80",
          isFile && "cursor-pointer hover:ring-1 hover:ring-sky-400/50",
        )}
        onClick={isFile ? () => onOpenFile(message) : undefined}
      >
        <div className="mb-1 flex items-center gap-2 text-[11px] text-slate-400">
          <span className="min-w-[5ch] truncate font-semibold text-slate-300">
            {own ? texts.youSender : senderName}
          </span>
          <span className="shrink-0 whitespace-nowrap">
            {timeOf(message.created_at)}
            {edited && ` · ${texts.editedTag}`}
          </span>
          {own && (
            <span className="ml-auto flex gap-1">
              {message.message_type === "chat" && (
                <BubbleAction label={texts.editMsgTooltip} testId="edit-message" onClick={() => onEdit(message)}>
                  <Pencil className="h-3 w-3" aria-hidden="true" />
                </BubbleAction>
              )}
              <BubbleAction label={texts.deleteMsgTooltip} testId="delete-message" onClick={() => onDelete(message)}>
                <Trash2 className="h-3 w-3" aria-hidden="true" />
              </BubbleAction>
            </span>
          )}
        </div>
        {isVoice ? (
          <VoiceMessagePlayer msg={message} decryptedRaw={text} mine={own} />
        ) : isFile ? (
          <FileEntry message={message} texts={texts} language={language} opening={opening} />
        ) : (
          <p className="text-sm break-words whitespace-pre-wrap" data-testid="message-text">
            {text ?? texts.decryptingMsg}
          </p>
        )}
      </div>
    </div>
  );
}
