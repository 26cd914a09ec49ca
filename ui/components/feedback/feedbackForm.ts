// The feedback form's fields and the small rules around them; kept while the dialog is open.

export const CATEGORIES = ["Bug Report", "Feature Request", "General"] as const;
export type FeedbackCategory = (typeof CATEGORIES)[number];

export type FeedbackStatus = "idle" | "submitting" | "success" | "error";

export interface FeedbackForm {
  email: string;
  message: string;
  category: FeedbackCategory;
  files: string[];
  status: FeedbackStatus;
  error: string;
}

export const INITIAL_FORM: FeedbackForm = {
  email: "",
  message: "",
  category: "Bug Report",
  files: [],
  status: "idle",
  error: "",
};

export const GENERIC_ERROR = "Something went wrong. Please try again.";

/** The list with the chosen paths appended, each path at most once. */
export function addFiles(files: string[], chosen: string | string[]): string[] {
  const result = [...files];
  for (const path of typeof chosen === "string" ? [chosen] : chosen) {
    if (!result.includes(path)) result.push(path);
  }
  return result;
}

/** The part of the path after the last "/". */
export const fileName = (path: string) => path.slice(path.lastIndexOf("/") + 1);

/** The back end rejects with its error text; anything else is not fit to show. */
export const failureText = (rejection: unknown) => (typeof rejection === "string" ? rejection : GENERIC_ERROR);

export const canSend = (form: FeedbackForm) => form.status !== "submitting" && form.message.trim() !== "";
