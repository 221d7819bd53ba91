// Names that come from others are shown as they are stored: without the controls that would change
// the order they read in ("invoice\u202Efdp.exe" shown as "invoiceexe.pdf") or hide characters.
// The host's download names drop the same set (src/shell/download_name.cpp), so the name saved is
// the name shown.

// C0 and C1 controls, soft hyphen, direction marks, embeddings, overrides and isolates,
// zero-width characters, line and paragraph separators, invisible operators, the byte order mark,
// interlinear annotation marks and tag characters.
const hiddenCharacters =
  // eslint-disable-next-line no-control-regex
  /[\u0000-\u001f\u007f-\u009f\u00ad\u061c\u180e\u200b-\u200f\u2028-\u202e\u2060-\u206f\ufeff\ufff9-\ufffb\u{e0000}-\u{e007f}]/gu;

/** The text without direction controls and invisible characters, so that it reads in its stored order. */
export function visibleText(text: string): string {
  return text.replace(hiddenCharacters, "");
}
