// Every id that goes into a path is percent-encoded, so an id can never add a
// path segment, a query or a fragment of its own; one that could still name another
// resource (a dot segment, an empty one) is refused before any request is made.
import { isSafeId } from "../foundation/http/ids";

/** Tagged template: `apiPath\`/api/documents/${id}/rename\`` encodes each inserted value. */
export function apiPath(pieces: TemplateStringsArray, ...ids: (string | number)[]): string {
  const texts = ids.map(String);
  if (!texts.every(isSafeId)) throw new Error("The id cannot stand in a request path");
  return pieces.reduce((path, piece, index) => path + encodeURIComponent(texts[index - 1]) + piece);
}
