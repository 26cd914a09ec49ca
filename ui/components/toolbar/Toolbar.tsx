import { useState } from "react";
import { ArrowDown, CircleHelp } from "lucide-react";
import { Button } from "@/controls/Button";
import { scrollTableToBottom } from "@/bridge/viewBridge";
import { ColumnsPicker } from "@/components/columns/ColumnsPicker";
import { QueryEditor } from "@/components/query/QueryEditor";
import { QueryReferenceDialog } from "@/components/query/QueryReferenceDialog";
import { useBackendQueryError } from "@/components/query/useBackendQueryError";
import { nextMatch, previousMatch, queryError, scheduleSearch } from "@/components/search/searchController";
import { useLogViewStore } from "@/stores/logViewStore";
import { useTabsStore } from "@/stores/tabsStore";
import { MatchNavigation } from "./MatchNavigation";

/** The row above the histogram: the active tab's query, its match counter and stepping, help, Tail and columns. */
export function SearchToolbar() {
  const followMode = useLogViewStore((s) => s.followMode);
  const activeTabId = useTabsStore((s) => s.activeTabId);
  const query = useTabsStore((s) => s.tabs.find((t) => t.id === s.activeTabId)?.searchQuery ?? "");
  const [referenceOpen, setReferenceOpen] = useState(false);
  // The page's own parse error first; a query it accepts may still be one the back end cannot run.
  const backendError = useBackendQueryError(query);
  // A search of this very text that failed says why in the same box, and only there: the counter
  // and the result list only mark that it failed.
  const searchFailure = useLogViewStore((s) =>
    s.searchStatus === "error" && s.searchQuery === query ? s.searchError : null,
  );

  const onQueryChange = (text: string) => {
    // The tab's record holds the text, so it is kept on every keystroke, before the search waits.
    useTabsStore.getState().saveTabState(activeTabId, { searchQuery: text });
    scheduleSearch(text);
  };

  const toggleTail = () => {
    const next = !useLogViewStore.getState().followMode;
    useLogViewStore.getState().setFollowMode(next);
    if (next) scrollTableToBottom();
  };

  return (
    <div
      data-testid="toolbar"
      className="flex shrink-0 items-center gap-2 bg-[var(--bg-primary)] px-3 py-2"
    >
      <div className="flex min-w-0 flex-1 items-center gap-1">
        <QueryEditor
          value={query}
          onChange={onQueryChange}
          onGoNext={nextMatch}
          onGoPrev={previousMatch}
          error={queryError(query) ?? backendError ?? searchFailure}
        />
        <MatchNavigation />
      </div>
      <Button
        variant="ghost"
        size="md"
        title="Query language reference"
        aria-label="Query language reference"
        onClick={() => setReferenceOpen(true)}
      >
        <CircleHelp size={14} />
      </Button>
      <Button
        variant="bordered"
        active={followMode}
        aria-pressed={followMode}
        onClick={toggleTail}
        className="gap-1.5 rounded-[var(--radius-sm)] px-3 py-1 text-[11.5px]"
      >
        <ArrowDown size={13} />
        Tail
      </Button>
      <ColumnsPicker />
      <QueryReferenceDialog open={referenceOpen} onOpenChange={setReferenceOpen} />
    </div>
  );
}
