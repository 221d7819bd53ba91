import type { ReactNode } from "react";

// Names such as ML-KEM-768, ML-DSA-65 or AES-256-GCM: words with a capital, or numbers, joined by hyphens.
const hyphenatedName = /\b(?:[A-Z][A-Za-z]*|\d+)(?:-(?:[A-Z][A-Za-z]*|\d+))+\b/g;

/** The parts of a text, each hyphenated name in a part of its own. */
export function splitHyphenatedNames(text: string): { text: string; name: boolean }[] {
  const parts: { text: string; name: boolean }[] = [];
  let from = 0;
  for (const match of text.matchAll(hyphenatedName)) {
    if (match.index > from) parts.push({ text: text.slice(from, match.index), name: false });
    parts.push({ text: match[0], name: true });
    from = match.index + match[0].length;
  }
  if (from < text.length) parts.push({ text: text.slice(from), name: false });
  return parts;
}

/** The text with each hyphenated name kept on one line: a line may otherwise break after any of its hyphens. */
export function withWholeNames(text: string): ReactNode {
  const parts = splitHyphenatedNames(text);
  if (!parts.some((part) => part.name)) return text;
  return parts.map((part, index) =>
    part.name ? (
      <span key={index} className="whitespace-nowrap">
        {part.text}
      </span>
    ) : (
      part.text
    ),
  );
}
