import { useMemo, useState } from "react";
import { Checkbox } from "@/controls/Checkbox";
import { ALL_LEVELS, useLogViewStore } from "@/stores/logViewStore";
import { PanelHeader } from "./PanelHeader";
import { applyLevels } from "./applyLevels";
import { levelCounts } from "./levelCounts";
import { selectAllState, toggleAllLevels, toggleLevel } from "./levelSelection";

/** "Log level": one checkbox per level with its entry count in the active view. */
export function LevelFilterPanel() {
  const hasLevel = useLogViewStore((s) => s.hasLevel);
  const levels = useLogViewStore((s) => s.filters.levels);
  const buckets = useLogViewStore((s) => s.histogramBuckets);
  const counts = useMemo(() => levelCounts(buckets), [buckets]);
  const [expanded, setExpanded] = useState(true);

  if (!hasLevel) return null;
  const allState = selectAllState(levels);

  return (
    <section aria-label="Log level">
      <PanelHeader label="Log level" expanded={expanded} onToggle={() => setExpanded((e) => !e)}>
        <Checkbox
          data-testid="level-filter-select-all"
          aria-label="All levels"
          checked={allState === "checked"}
          indeterminate={allState === "indeterminate"}
          onCheckedChange={() => applyLevels(toggleAllLevels(levels))}
        />
      </PanelHeader>
      {expanded && (
        <ul className="m-0 mt-px flex list-none flex-col gap-px p-0">
          {ALL_LEVELS.map((level) => (
            <li key={level}>
              <label className="flex cursor-pointer items-center gap-2 rounded-(--radius-sm) py-[2px] pr-[6px] pl-[4px] hover:bg-(--bg-hover)">
                <span className="w-[54px] shrink-0 text-(length:--font-md) font-normal tracking-wide text-(--text-muted)">
                  {level}
                </span>
                <span
                  data-testid={`level-count-${level}`}
                  className="min-w-0 flex-1 truncate text-right text-(length:--font-sm) text-(--text-subtle) opacity-(--opacity-subtle)"
                >
                  {counts[level]}
                </span>
                <Checkbox
                  data-testid={`level-filter-${level}`}
                  aria-label={level}
                  checked={levels.has(level)}
                  onCheckedChange={() => applyLevels(toggleLevel(levels, level))}
                />
              </label>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
