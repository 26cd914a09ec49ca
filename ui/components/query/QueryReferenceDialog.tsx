import { useEffect, useRef, useState } from "react";
import { Check, Copy } from "lucide-react";
import { DialogBody, DialogFrame, DialogHeader } from "@/controls/DialogFrame";
import { cn } from "@/controls/cn";

export interface QueryReferenceDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

interface ReferenceSection {
  heading: string;
  rows: [query: string, description: string][];
}

export const REFERENCE_SECTIONS: ReferenceSection[] = [
  {
    heading: "Text Search",
    rows: [
      ["error", 'Search all fields for "error"'],
      ['"connection refused"', "Exact phrase match"],
    ],
  },
  {
    heading: "Field Operators",
    rows: [
      ["level=error", "Field equals value"],
      ["level!=debug", "Field not equal to value"],
      ["message:timeout", "Field contains substring"],
      ['message:"connection timeout"', "Multi-word substring (use quotes)"],
    ],
  },
  {
    heading: "Boolean Logic",
    rows: [
      ["A AND B", "Both must match"],
      ["A OR B", "Either matches"],
      ["NOT A", "Exclude matches"],
      ["(A OR B) AND C", "Group with parentheses"],
    ],
  },
  {
    heading: "Regex",
    rows: [
      ["/pattern/", "Regex match across all fields"],
      ["/pattern/i", "Case-insensitive regex"],
    ],
  },
];

export const EXAMPLE_QUERIES = [
  "level=error",
  "level=error AND message:timeout",
  "(level=error OR level=fatal) AND NOT source=test",
  "/Connection.*refused/i",
  "level=warn AND duration>1000",
];

const COPIED_MS = 1500;

const HEADING = "m-0 mb-2 text-[11px] font-semibold uppercase tracking-wider text-[var(--text-muted)]";

function ExampleRow({ query }: { query: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(query);
    } catch (e) {
      console.error("Failed to copy example query:", e);
      return;
    }
    setCopied(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };

  return (
    <button
      type="button"
      onClick={() => void copy()}
      className={cn(
        "group flex w-full items-center justify-between gap-4 py-2 px-3 border-0 cursor-pointer text-left",
        "rounded-[var(--radius-sm)] bg-[var(--bg-elevated)] text-[var(--text-primary)]",
      )}
    >
      <code className="font-[family-name:var(--font-mono)] text-[12px]">{query}</code>
      {copied ? (
        <Check size={12} aria-label="Copied" className="shrink-0 text-[var(--text-muted)]" />
      ) : (
        <Copy size={12} aria-hidden className="shrink-0 text-[var(--text-muted)] opacity-0 group-hover:opacity-100" />
      )}
    </button>
  );
}

/** The help dialog listing the query language's forms and sample queries to copy. */
export function QueryReferenceDialog({ open, onOpenChange }: QueryReferenceDialogProps) {
  return (
    <DialogFrame open={open} onOpenChange={onOpenChange} className="max-w-[520px]">
      <DialogHeader title="Query Language Reference" />
      <DialogBody className="flex flex-col gap-5 pb-5 max-h-[72vh] overflow-y-auto">
        {REFERENCE_SECTIONS.map((section) => (
          <section key={section.heading}>
            <h3 className={HEADING}>{section.heading}</h3>
            {/* 12 px side and 8 px vertical inset per row; the two cells' inner padding makes the 16 px between them. */}
            <table className="w-full border-separate border-spacing-0 border border-[var(--border-subtle)] rounded-[var(--radius-sm)] overflow-hidden">
              <tbody>
                {section.rows.map(([query, description], i) => (
                  <tr key={query}>
                    <td
                      className={cn(
                        "w-[220px] py-2 pl-3 pr-2 align-top font-[family-name:var(--font-mono)] text-[12px] text-[var(--text-primary)]",
                        i > 0 && "border-t border-[var(--border-subtle)]",
                      )}
                    >
                      {query}
                    </td>
                    <td
                      className={cn(
                        "py-2 pl-2 pr-3 align-top text-[12px] text-[var(--text-secondary)]",
                        i > 0 && "border-t border-[var(--border-subtle)]",
                      )}
                    >
                      {description}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </section>
        ))}
        <section>
          <h3 className={HEADING}>Examples</h3>
          <div className="flex flex-col gap-1">
            {EXAMPLE_QUERIES.map((query) => (
              <ExampleRow key={query} query={query} />
            ))}
          </div>
          <p className="m-0 mt-2 text-[11px] text-[var(--text-muted)]">Click an example to copy it to the clipboard.</p>
        </section>
      </DialogBody>
    </DialogFrame>
  );
}
