import { ChevronDown, ChevronUp } from "lucide-react";
import { Button } from "@/controls/Button";
import { cn } from "@/controls/cn";
import { nextMatch, previousMatch } from "@/components/search/searchController";
import { useLogViewStore } from "@/stores/logViewStore";
import { matchCounter } from "./matchCounter";

const STEP_BUTTON =
  "rounded-[var(--radius-sm)] p-1 text-[var(--text-muted)] enabled:hover:text-[var(--text-primary)] enabled:hover:border-[var(--text-subtle)]";

/** Scan progress or match counter with the previous and next buttons; nothing while no search is shown. */
export function MatchNavigation() {
  const status = useLogViewStore((s) => s.searchStatus);
  const linesScanned = useLogViewStore((s) => s.searchLinesScanned);
  const matchCount = useLogViewStore((s) => s.searchResultSeqs.length);
  const activeIndex = useLogViewStore((s) => s.searchActiveIndex);
  if (status === "idle") return null;

  const counter = matchCounter(status, linesScanned, matchCount, activeIndex);
  const noMatches = matchCount === 0;
  return (
    <>
      {counter && (
        <span
          data-testid="search-counter"
          className={cn(
            "shrink-0 whitespace-nowrap text-[12px]",
            counter.kind === "counter"
              ? "min-w-[52px] text-right tabular-nums text-[var(--text-muted)]"
              : counter.kind === "error"
                ? "text-(--level-error-text)"
                : "text-[var(--text-subtle)]",
          )}
        >
          {counter.text}
        </span>
      )}
      <Button
        variant="bordered"
        className={STEP_BUTTON}
        title="Previous match (Shift+Enter)"
        aria-label="Previous match"
        disabled={noMatches}
        onClick={previousMatch}
      >
        <ChevronUp size={13} />
      </Button>
      <Button
        variant="bordered"
        className={STEP_BUTTON}
        title="Next match (Enter)"
        aria-label="Next match"
        disabled={noMatches}
        onClick={nextMatch}
      >
        <ChevronDown size={13} />
      </Button>
    </>
  );
}
