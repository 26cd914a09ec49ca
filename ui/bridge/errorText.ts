/** The back end rejects with its error text; anything else is shown by its message. */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/**
 * The kind the back end gave an error beside its text, for errors the page acts on; the shell
 * rejects with an `Error` carrying it then, and with the plain text otherwise.
 */
export function errorKind(error: unknown): string | undefined {
  if (typeof error !== "object" || error === null) return undefined;
  const kind = (error as { kind?: unknown }).kind;
  return typeof kind === "string" ? kind : undefined;
}

/** The kind of the back end's answer for an entry whose text is no longer in its file. */
export const TEXT_GONE_KIND = "textGone";

/** What the page shows in place of such a text (the back end's own words for it). */
export const TEXT_GONE = "text no longer in the file";

export function isTextGone(error: unknown): boolean {
  return errorKind(error) === TEXT_GONE_KIND;
}
