// A match among its source's neighbouring entries, with the match's full details.
import type { DisplayEntry } from "@/bridge/types";
import { DialogFrame, DialogHeader } from "@/controls/DialogFrame";
import { EntryDetail } from "@/components/details/EntryDetail";
import { useEntryContext } from "@/components/table/EntryCache";
import { LogRow } from "@/components/table/LogRow";
import { useLogViewStore } from "@/stores/logViewStore";
import { useSourcesStore } from "@/stores/sourcesStore";

export interface ContextDialogProps {
  seq: number;
  searchQuery: string;
  onClose: () => void;
}

const ignoreSelect = () => {};

export function ContextDialog({ seq, searchQuery, onClose }: ContextDialogProps) {
  const match = useLogViewStore((s) => s.searchEntries.get(seq));
  const sourceColors = useSourcesStore((s) => s.sourceColors);
  const { value: context, loading } = useEntryContext(seq);

  const neighbour = (entry: DisplayEntry) => (
    <div key={entry.seq} className="shrink-0">
      <LogRow entry={entry} onSelect={ignoreSelect} sourceColor={sourceColors.get(entry.sourceId)} hasLevel />
    </div>
  );

  return (
    <DialogFrame
      open
      onOpenChange={(open) => {
        if (!open) onClose();
      }}
      className="flex h-[80vh] max-w-[1024px] flex-col overflow-hidden"
    >
      <DialogHeader title="Context" />
      <div data-testid="context-body" className="min-h-0 flex-1 overflow-y-auto overscroll-contain">
        <div className="flex flex-col">
          {loading ? (
            <div className="flex h-[120px] items-center justify-center text-[length:var(--font-base)] text-(--text-muted)">
              Loading…
            </div>
          ) : (
            <>
              {context?.before.map(neighbour)}
              {match && (
                <section
                  data-testid="context-match"
                  className="shrink-0 border-y border-(--border-subtle) bg-(--bg-secondary)"
                >
                  <LogRow
                    entry={match}
                    onSelect={ignoreSelect}
                    highlightQuery={searchQuery}
                    isActiveMatch
                    sourceColor={sourceColors.get(match.sourceId)}
                    hasLevel
                  />
                  <EntryDetail seq={seq} />
                </section>
              )}
              {context?.after.map(neighbour)}
            </>
          )}
        </div>
      </div>
    </DialogFrame>
  );
}
