// The size of list answers: a list goes out in pages that never pass the
// client's cap for its kind of answer (far below the longest text the engine
// can make), so what others put in an account's lists can make them longer,
// never fail them, and a list costs the service no more than one page of it.
import { queryInteger } from "./fields";
import { type AnswerKind, HttpError, JsonPieces } from "./http";

// The client refuses an ordinary answer past 4 MiB and a page of messages past 32 MiB.
export const ordinaryAnswerBytes = 4 * 1024 * 1024;
export const messagePageBytes = 32 * 1024 * 1024;
const answerCaps: Record<AnswerKind, number> = {
  ordinary: ordinaryAnswerBytes,
  page: messagePageBytes,
  large: Number.POSITIVE_INFINITY,
};

/**
 * Refuses an answer past the client's cap for its kind, which the client could only throw away: lists are paged
 * below it, so this meets only an answer that no bound keeps small (a contact list swollen by strangers' requests).
 */
export function checkAnswerSize(pieces: (string | Buffer)[], kind: AnswerKind = "ordinary"): void {
  const cap = answerCaps[kind];
  let size = 0;
  for (const piece of pieces) size += Buffer.byteLength(piece);
  if (size <= cap) return;
  throw new HttpError(422, `Risposta troppo grande: supererebbe il limite di ${cap / (1024 * 1024)} MiB del client.`);
}

// Room for what surrounds the entries.
const frameBytes = 256;

/**
 * `{ [name]: entries }` with the entries from the query's `offset` on that fit in an ordinary answer; when some are
 * left out, `has_more` says so and `next_offset` is where the next page begins. Each entry is made only as it goes
 * in, and the service's limits keep every entry far below the cap.
 */
export function listAnswer<T>(name: string, items: readonly T[], out: (item: T) => unknown, query: URLSearchParams) {
  const offset = queryInteger(query, "offset", 0, 0, Number.MAX_SAFE_INTEGER);
  const entries: string[] = [];
  let size = frameBytes;
  let at = offset;
  for (; at < items.length; at += 1) {
    const entry = JSON.stringify(out(items[at]));
    size += Buffer.byteLength(entry) + 1;
    if (size > ordinaryAnswerBytes) break;
    entries.push(entry);
  }
  const rest = at < items.length ? `,"has_more":true,"next_offset":${at}` : "";
  // One piece, written at once: at most a few MiB.
  return new JsonPieces([`{${JSON.stringify(name)}:[${entries.join(",")}]${rest}}`]);
}
