import { AlertCircle, X } from "lucide-react";
import { Button } from "./Button";

interface NoticeProps {
  title: string;
  text: string;
  onDismiss: () => void;
}

/** A failure shown in a bar across the window until the user dismisses it. */
export function Notice({ title, text, onDismiss }: NoticeProps) {
  return (
    <div
      role="alert"
      className="flex shrink-0 items-start gap-2 border-b border-(--level-error-border) bg-(--level-error-bg) px-3 py-[5px] text-[12px] text-(--text-primary)"
    >
      <AlertCircle size={12} className="mt-[2px] shrink-0 text-(--level-error-text)" aria-hidden />
      <p className="min-w-0 flex-1 [overflow-wrap:anywhere]">
        <span className="font-medium">{title}</span> <span className="text-(--text-secondary)">{text}</span>
      </p>
      <Button
        variant="ghost"
        size="xs"
        aria-label="Dismiss"
        title="Dismiss"
        className="hover:bg-(--bg-hover)"
        onClick={onDismiss}
      >
        <X size={12} />
      </Button>
    </div>
  );
}
