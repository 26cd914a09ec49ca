import { useId, type InputHTMLAttributes } from "react";
import { cn } from "@/controls/cn";

interface SourceFormFieldProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "id"> {
  label: string;
  /** Shown after the label in normal case and a fainter colour, e.g. "(optional)". */
  hint?: string;
  error?: string | null;
}

/** A labelled text field of the source dialogs. */
export function SourceFormField({ label, hint, error, className, ...input }: SourceFormFieldProps) {
  const id = useId();
  const errorId = `${id}-error`;
  return (
    <div className="flex flex-col gap-1.5 [&+&]:mt-4">
      <label
        htmlFor={id}
        className="text-[11px] font-medium uppercase tracking-wider text-(--text-secondary)"
      >
        {label}
        {hint ? (
          <>
            {" "}
            <span className="normal-case tracking-normal text-(--text-faint)">{hint}</span>
          </>
        ) : null}
      </label>
      <input
        id={id}
        type="text"
        autoComplete="off"
        spellCheck={false}
        aria-invalid={error ? true : undefined}
        aria-describedby={error ? errorId : undefined}
        className={cn(
          "h-8 w-full rounded-(--radius-md) border border-(--border-muted) bg-(--bg-primary) px-3 text-[13px] text-(--text-primary) outline-none placeholder:text-(--text-faint) focus:border-(--accent-blue)",
          error && "border-(--level-error-border) focus:border-(--level-error-border)",
          className,
        )}
        {...input}
      />
      {error ? (
        <p id={errorId} className="text-[11px] text-(--level-error-text)">
          {error}
        </p>
      ) : null}
    </div>
  );
}
