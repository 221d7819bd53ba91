// An id names one resource: as a path segment it must not be able to name another. URL parsing
// removes dot segments even percent-encoded, so they are refused rather than encoded.

const separators = ["/", "\\", "?", "#"];

/** C0 controls, DEL and the C1 controls. */
const isControl = (code: number) => code < 0x20 || (code >= 0x7f && code <= 0x9f);

/** Whether the text can stand as an id: not empty, no dot segment, no separator or control character. */
export function isSafeId(value: string): boolean {
  if (value === "" || value === "." || value === "..") return false;
  for (let at = 0; at < value.length; at += 1) {
    if (isControl(value.charCodeAt(at)) || separators.includes(value[at])) return false;
  }
  return true;
}
