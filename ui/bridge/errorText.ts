/** The back end rejects with its error text; anything else is shown by its message. */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/** The back end's answer for an entry whose text is no longer in its file. */
export const TEXT_GONE = "text no longer in the file";

export function isTextGone(error: unknown): boolean {
  return errorText(error) === TEXT_GONE;
}
