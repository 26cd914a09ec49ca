import { useId, useRef, useState, type ReactNode } from "react";
import { CircleCheck, X } from "lucide-react";
import { submitFeedback } from "@/bridge/commands";
import { openFileDialog } from "@/bridge/shell";
import { Button } from "@/controls/Button";
import { cn } from "@/controls/cn";
import {
  DialogBody,
  DialogCancelButton,
  DialogFooter,
  DialogFrame,
  DialogHeader,
  DialogPrimaryButton,
} from "@/controls/DialogFrame";
import { CATEGORIES, INITIAL_FORM, addFiles, canSend, failureText, fileName, type FeedbackForm } from "./feedbackForm";

interface FeedbackDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

const CAPTION = "text-[11px] font-medium uppercase tracking-wider text-(--text-secondary)";
const INPUT =
  "w-full rounded-(--radius-md) border border-(--border-muted) bg-(--bg-primary) px-2.5 py-1.5 text-[13px] " +
  "text-(--text-primary) outline-none transition-colors duration-[120ms] placeholder:text-(--text-faint) " +
  "focus:border-(--accent-blue)";

function Caption({ htmlFor, id, children }: { htmlFor?: string; id?: string; children: ReactNode }) {
  return (
    <label htmlFor={htmlFor} id={id} className={cn(CAPTION, "mb-1.5 block")}>
      {children}
    </label>
  );
}

export function FeedbackDialog({ open, onOpenChange }: FeedbackDialogProps) {
  const [form, setForm] = useState<FeedbackForm>(INITIAL_FORM);
  // Bumped by every close: an answer that arrives later belongs to a form the user has left.
  const session = useRef(0);
  const sending = useRef(false);
  const ids = useId();
  const update = (change: Partial<FeedbackForm>) => setForm((f) => ({ ...f, ...change }));

  const changeOpen = (next: boolean) => {
    if (!next) {
      session.current++;
      sending.current = false;
      setForm(INITIAL_FORM);
    }
    onOpenChange(next);
  };

  const chooseFiles = async () => {
    const current = session.current;
    let chosen: string | string[] | null;
    try {
      chosen = await openFileDialog({ multiple: true });
    } catch (e) {
      console.error("Failed to open the file chooser:", e);
      return;
    }
    if (chosen == null || current !== session.current) return;
    setForm((f) => ({ ...f, files: addFiles(f.files, chosen) }));
  };

  const send = async () => {
    if (sending.current || !canSend(form)) return;
    const current = session.current;
    sending.current = true;
    update({ status: "submitting", error: "" });
    try {
      await submitFeedback(form.message, form.category, form.files, form.email);
      if (current === session.current) update({ status: "success" });
    } catch (e) {
      if (current === session.current) update({ status: "error", error: failureText(e) });
    } finally {
      if (current === session.current) sending.current = false;
    }
  };

  const submitting = form.status === "submitting";

  return (
    <DialogFrame open={open} onOpenChange={changeOpen} className="max-w-[460px]">
      <div data-testid="feedback-dialog">
        <DialogHeader title="Send Feedback" />
        {form.status === "success" ? (
          <>
            <DialogBody className="flex flex-col items-center gap-3 py-8">
              <CircleCheck size={40} className="text-(--accent-blue)" aria-hidden />
              <p className="m-0 text-center text-[13px] text-(--text-secondary)">
                Thanks! Your feedback has been submitted.
              </p>
            </DialogBody>
            <DialogFooter>
              <DialogCancelButton label="Close" />
            </DialogFooter>
          </>
        ) : (
          <>
            <DialogBody className="flex flex-col gap-4">
              <div>
                <Caption htmlFor={`${ids}-email`}>
                  Email <span className="font-normal normal-case text-(--text-faint)">(optional)</span>
                </Caption>
                <input
                  id={`${ids}-email`}
                  type="email"
                  className={INPUT}
                  placeholder="you@example.com"
                  value={form.email}
                  onChange={(e) => update({ email: e.target.value })}
                />
              </div>
              <div>
                <Caption id={`${ids}-category`}>Category</Caption>
                <div role="group" aria-labelledby={`${ids}-category`} className="flex gap-2">
                  {CATEGORIES.map((category) => (
                    <Button
                      key={category}
                      variant="bordered"
                      active={form.category === category}
                      aria-pressed={form.category === category}
                      className="h-7 rounded-(--radius-md) px-2.5 text-[12px]"
                      onClick={() => update({ category })}
                    >
                      {category}
                    </Button>
                  ))}
                </div>
              </div>
              <div>
                <Caption htmlFor={`${ids}-message`}>Message</Caption>
                <textarea
                  id={`${ids}-message`}
                  rows={5}
                  autoFocus
                  className={cn(INPUT, "resize-none")}
                  placeholder="Describe the bug, feature, or feedback…"
                  value={form.message}
                  onChange={(e) => update({ message: e.target.value })}
                />
              </div>
              <div>
                <div className="mb-1.5 flex items-center justify-between">
                  <span className={CAPTION}>Attachments</span>
                  <Button
                    variant="inline"
                    className="text-[11px] text-(--accent-blue-text) hover:text-(--accent-blue-text) hover:underline"
                    onClick={() => void chooseFiles()}
                  >
                    + Add files
                  </Button>
                </div>
                {form.files.length > 0 && (
                  <ul className="m-0 flex list-none flex-col gap-1 p-0">
                    {form.files.map((path) => (
                      <li key={path} className="flex items-center gap-2">
                        <span title={path} className="min-w-0 flex-1 truncate font-mono text-[11px] text-(--text-muted)">
                          {fileName(path)}
                        </span>
                        <Button
                          variant="ghost"
                          size="xs"
                          aria-label={`Remove ${fileName(path)}`}
                          onClick={() => setForm((f) => ({ ...f, files: f.files.filter((p) => p !== path) }))}
                        >
                          <X size={11} />
                        </Button>
                      </li>
                    ))}
                  </ul>
                )}
              </div>
              {form.status === "error" && form.error !== "" && (
                <p role="alert" className="m-0 text-[11px] text-(--level-error-text)">
                  {form.error}
                </p>
              )}
            </DialogBody>
            <DialogFooter>
              <DialogCancelButton disabled={submitting} />
              <DialogPrimaryButton
                label={submitting ? "Sending…" : "Send Feedback"}
                onClick={() => void send()}
                disabled={!canSend(form)}
              />
            </DialogFooter>
          </>
        )}
      </div>
    </DialogFrame>
  );
}
