import { type UIEvent, useCallback } from "react";
import type { UiTexts } from "../shared/texts";
import { Spinner } from "../shared/ui";
import { WindowedList } from "../shared/WindowedList";
import { MessageBubble, type MessageBubbleProps } from "./MessageBubble";
import { type ChatMessage, openingOf } from "./messagingState";
import type { NewestFollower } from "./newestFollower";

const bubbleHeight = 72;
const bubbleGap = 12;
const messageKey = (message: ChatMessage) => message.id;

/** Scrolled this close to the top, the list asks for the page before it. */
export const olderPageScrollPx = 18;

export function shouldLoadOlder(scrollTop: number, hasMore: boolean, loadingOlder: boolean): boolean {
  return scrollTop <= olderPageScrollPx && hasMore && !loadingOlder;
}

export interface MessageListProps extends Pick<
  MessageBubbleProps,
  "onEdit" | "onDelete" | "onOpenFile" | "inGroup" | "language"
> {
  messages: readonly ChatMessage[];
  openingFiles: ReadonlyMap<string, number | null>;
  decryptedTexts: ReadonlyMap<string, string>;
  /** The names the chat's lists give its senders. */
  senderNames: ReadonlyMap<string, string>;
  nodeId: string | null;
  hasMore: boolean;
  loadingOlder: boolean;
  texts: UiTexts;
  newest: NewestFollower;
  onLoadOlder: () => void;
}

export function MessageList(props: MessageListProps) {
  const { messages, decryptedTexts, nodeId, hasMore, loadingOlder, texts, newest, onLoadOlder } = props;
  // Stable callbacks: React calls a new one on every render, which would restart the following each time.
  const listRef = useCallback((element: HTMLDivElement | null) => newest.list(element), [newest]);
  const contentRef = useCallback((element: HTMLDivElement | null) => newest.content(element), [newest]);
  const onScroll = (event: UIEvent<HTMLDivElement>) => {
    newest.onScroll();
    if (shouldLoadOlder(event.currentTarget.scrollTop, hasMore, loadingOlder)) onLoadOlder();
  };
  return (
    <div ref={listRef} className="min-h-0 flex-1 overflow-y-auto" onScroll={onScroll} data-testid="message-list">
      <div ref={contentRef} className="space-y-3 px-5 py-4">
        {hasMore && (
          <div className="flex justify-center">
            <button
              type="button"
              disabled={loadingOlder}
              onClick={onLoadOlder}
              data-testid="load-older"
              className="flex items-center gap-2 rounded-full bg-slate-800/70 px-4 py-1.5 text-xs text-slate-300 hover:bg-slate-700 disabled:opacity-60"
            >
              {loadingOlder && <Spinner className="h-3.5 w-3.5" />}
              {loadingOlder ? texts.loadingOlderMsgs : texts.loadOlderMsgsBtn}
            </button>
          </div>
        )}
        <WindowedList
          items={messages}
          keyOf={messageKey}
          estimate={bubbleHeight}
          gap={bubbleGap}
          render={(message) => (
            <MessageBubble
              message={message}
              text={decryptedTexts.get(message.id)}
              own={nodeId !== null && message.sender_node_id === nodeId}
              senderName={props.senderNames.get(message.sender_node_id) ?? message.sender_node_name}
              inGroup={props.inGroup}
              texts={texts}
              language={props.language}
              opening={openingOf(props.openingFiles, message.id)}
              onEdit={props.onEdit}
              onDelete={props.onDelete}
              onOpenFile={props.onOpenFile}
            />
          )}
        />
      </div>
    </div>
  );
}
