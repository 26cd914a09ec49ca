// The editor holds one line: line breaks that reach it become blanks.

/** Pasted text that holds a line break, made into one trimmed line; null when it holds none. */
export function singleLinePaste(text: string): string | null {
  if (!/[\r\n]/.test(text)) return null;
  return text.replace(/\r\n|\r|\n/g, " ").trim();
}
