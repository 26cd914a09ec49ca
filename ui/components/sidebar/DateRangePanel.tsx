import { useState } from "react";
import { Popover } from "@base-ui/react/popover";
import { Calendar, X } from "lucide-react";
import { cn } from "@/controls/cn";
import { useLogViewStore } from "@/stores/logViewStore";
import { PanelHeader } from "./PanelHeader";
import { DateRangeCalendar } from "./DateRangeCalendar";
import { applyTimeRange } from "./applyTimeRange";
import { dateRangeLabel } from "./dateRangeLabel";
import { draftFromRange, rangeFromDraft, type DateRangeDraft } from "./dateRangeSelection";

const OPEN_RANGE = { start: null, end: null };

/** "Date range": a calendar popover that sets the active tab's time range, in local time. */
export function DateRangePanel() {
  const timeRange = useLogViewStore((s) => s.timeRange);
  const buckets = useLogViewStore((s) => s.histogramBuckets);
  const [expanded, setExpanded] = useState(true);
  const [open, setOpen] = useState(false);
  const [draft, setDraft] = useState<DateRangeDraft>(() => draftFromRange(timeRange));
  const isSet = timeRange.start !== null;

  const onOpenChange = (next: boolean) => {
    // The popover keeps nothing between openings: it starts from the range as it is now.
    if (next) setDraft(draftFromRange(useLogViewStore.getState().timeRange));
    setOpen(next);
  };

  const apply = (range: { start: number | null; end: number | null }) => {
    applyTimeRange(range);
    setOpen(false);
  };

  return (
    <section aria-label="Date range">
      <PanelHeader label="Date range" expanded={expanded} onToggle={() => setExpanded((e) => !e)}>
        {isSet && (
          <button
            type="button"
            title="Clear date range"
            aria-label="Clear date range"
            onClick={() => apply(OPEN_RANGE)}
            className="group flex shrink-0 cursor-pointer items-center border-0 bg-transparent p-0"
          >
            <X
              size={10}
              aria-hidden="true"
              className="text-(--text-subtle) opacity-(--opacity-muted) group-hover:text-(--text-muted) group-hover:opacity-100"
            />
          </button>
        )}
      </PanelHeader>
      {expanded && (
        <Popover.Root open={open} onOpenChange={onOpenChange}>
          <Popover.Trigger
            data-testid="date-range-trigger"
            className={cn(
              "mt-1 flex w-full cursor-pointer items-center gap-1.5 rounded-(--radius-sm) border border-(--border-primary) bg-transparent px-2 py-[3px] text-left",
              "text-(length:--font-md) text-(--text-muted) hover:border-(--border-muted) hover:bg-(--bg-hover) hover:text-(--text-primary)",
              isSet &&
                "border-(--accent-blue-border) bg-(--accent-blue-bg) text-(--accent-blue-text) hover:border-(--accent-blue-border) hover:bg-(--accent-blue-bg) hover:text-(--accent-blue-text)",
            )}
          >
            <Calendar size={11} aria-hidden="true" className="shrink-0 opacity-(--opacity-muted)" />
            <span className="truncate">{dateRangeLabel(timeRange)}</span>
          </Popover.Trigger>
          <Popover.Portal>
            <Popover.Positioner side="bottom" align="start" sideOffset={4} className="z-[300]">
              <Popover.Popup
                data-testid="date-range-popover"
                aria-label="Date range"
                className="rounded-(--radius-md) border border-(--border-muted) bg-(--bg-elevated) p-2 text-(--text-primary) shadow-(--shadow-lg) outline-none"
              >
                <DateRangeCalendar
                  selection={draft.selection}
                  onSelect={(selection) => setDraft((d) => ({ ...d, selection }))}
                  buckets={buckets}
                />
                {draft.selection?.from && (
                  <div className="mt-1.5 flex gap-1.5">
                    <TimeField
                      label="From"
                      value={draft.fromText}
                      onChange={(fromText) => setDraft((d) => ({ ...d, fromText }))}
                    />
                    <TimeField
                      label="To"
                      value={draft.toText}
                      onChange={(toText) => setDraft((d) => ({ ...d, toText }))}
                    />
                  </div>
                )}
                <div className="mt-2 flex justify-end gap-1.5 border-t border-(--border-subtle) pt-2">
                  <button
                    type="button"
                    onClick={() => apply(OPEN_RANGE)}
                    className="cursor-pointer rounded-(--radius-sm) border border-(--border-primary) bg-transparent px-2.5 py-[3px] text-(length:--font-base) text-(--text-muted) hover:bg-(--bg-hover)"
                  >
                    Clear
                  </button>
                  <button
                    type="button"
                    onClick={() => apply(rangeFromDraft(draft))}
                    className="cursor-pointer rounded-(--radius-sm) border-0 bg-(--accent-blue) px-2.5 py-[3px] text-(length:--font-base) text-(--text-on-accent) hover:bg-(--accent-blue-hover)"
                  >
                    Apply
                  </button>
                </div>
              </Popover.Popup>
            </Popover.Positioner>
          </Popover.Portal>
        </Popover.Root>
      )}
    </section>
  );
}

interface TimeFieldProps {
  label: string;
  value: string;
  onChange: (value: string) => void;
}

function TimeField({ label, value, onChange }: TimeFieldProps) {
  return (
    <label className="flex min-w-0 flex-1 flex-col gap-px rounded-(--radius-sm) border border-(--border-primary) bg-(--bg-hover) px-1.5 py-1">
      <span className="text-[10px] text-(--text-subtle)">{label}</span>
      <input
        type="time"
        step={1}
        value={value}
        onChange={(event) => onChange(event.target.value)}
        className="min-w-0 border-0 bg-transparent p-0 text-(length:--font-base) text-(--text-primary) outline-none [color-scheme:inherit]"
      />
    </label>
  );
}
