// Every id that goes into a path is percent-encoded, so an id can never add a
// path segment, a query or a fragment of its own.

/** Tagged template: `apiPath\`/api/documents/${id}/rename\`` encodes each inserted value. */
export function apiPath(pieces: TemplateStringsArray, ...ids: (string | number)[]): string {
  return pieces.reduce((path, piece, index) => path + encodeURIComponent(String(ids[index - 1])) + piece);
}
