// What the active tab shows follows the sources it shows: its level column, level filter, badges
// and histogram bars appear when any of its visible sources has levels, and its default columns
// are their display fields. Worked out again whenever a source or the active tab changes, so a
// source opened, removed, hidden, shown or detected in one tab does not decide for the others.
import { useColumnsStore } from "@/stores/columnsStore";
import { useLogViewStore } from "@/stores/logViewStore";
import { useSourcesStore, type SourceRecord } from "@/stores/sourcesStore";
import { getActiveTab, useTabsStore } from "@/stores/tabsStore";

export interface TabSourceTraits {
  hasLevel: boolean;
  /** The display fields of the visible sources, in the sources' order, each once. */
  displayFields: string[];
}

/**
 * The traits of a tab that hides `hiddenSourceIds` among `sources`. Sources whose format is not
 * detected yet tell nothing; while no visible source has told, the tab shows levels, as the page
 * does before any source is open.
 */
export function tabSourceTraits(sources: Iterable<SourceRecord>, hiddenSourceIds: readonly string[]): TabSourceTraits {
  const hidden = new Set(hiddenSourceIds);
  let detected = false;
  let hasLevel = false;
  const displayFields: string[] = [];
  for (const source of sources) {
    if (hidden.has(source.id) || source.hasLevel === undefined) continue;
    detected = true;
    if (source.hasLevel) hasLevel = true;
    for (const field of source.displayFields ?? []) if (!displayFields.includes(field)) displayFields.push(field);
  }
  return { hasLevel: hasLevel || !detected, displayFields };
}

/** Applies the active tab's traits to the level flag and the default columns. */
export function applyActiveTabTraits(): void {
  const traits = tabSourceTraits(useSourcesStore.getState().sources.values(), getActiveTab()?.hiddenSourceIds ?? []);
  const view = useLogViewStore.getState();
  if (view.hasLevel !== traits.hasLevel) view.setHasLevel(traits.hasLevel);
  useColumnsStore.getState().setTabDefaultColumns(traits.displayFields);
}

// Every change of the sources or of the tabs (a switch, a source hidden or shown) may change them.
useSourcesStore.subscribe(applyActiveTabTraits);
useTabsStore.subscribe(applyActiveTabTraits);
