// Puts the page's stores into a known state for shell tests.
import { initialLogViewState, useLogViewStore } from "@/stores/logViewStore";
import { newTabRecord, useTabsStore, type TabRecord } from "@/stores/tabsStore";

/** Replaces the tabs with fresh records of these names; the one at `active` is the active tab. */
export function setTabs(names: string[], active = 0): TabRecord[] {
  const tabs = names.map((name) => newTabRecord(name));
  useTabsStore.setState({ tabs, activeTabId: tabs[active].id });
  useLogViewStore.setState(initialLogViewState());
  return tabs;
}

export function activeTabName(): string | undefined {
  const { tabs, activeTabId } = useTabsStore.getState();
  return tabs.find((t) => t.id === activeTabId)?.name;
}
