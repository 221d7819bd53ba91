/** The most characters of a text file the viewer shows: the page stays responsive for files of any size. */
export const textPreviewChars = 1024 * 1024;

// A UTF-8 character takes at most four bytes, so this many bytes always hold the characters shown.
const bytesToDecode = textPreviewChars * 4;

/**
 * The first 1 MiB of characters of the decoded text, followed by "…" when the file holds more. Only the start of the
 * file is decoded; export still writes the whole file.
 */
export function textPreviewOf(bytes: Uint8Array): string {
  const head = bytes.subarray(0, bytesToDecode);
  const more = head.length < bytes.length;
  // streaming mode leaves a sequence cut at the end of the head undecoded instead of replacing it
  const text = new TextDecoder().decode(head, { stream: more });
  let end = 0;
  let count = 0;
  for (const char of text) {
    if (count === textPreviewChars) break;
    end += char.length;
    count += 1;
  }
  return end < text.length || more ? `${text.slice(0, end)}…` : text;
}
