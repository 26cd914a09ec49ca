// Store resets and records shared by the sources tests.
import { resetSourceActions } from "@/bridge/sourceActions";
import { resetSourceChannels } from "@/bridge/sourceChannels";
import { initialLogViewState, useLogViewStore } from "@/stores/logViewStore";
import { useSourcesStore, type SourceRecord } from "@/stores/sourcesStore";
import { newTabRecord, useTabsStore } from "@/stores/tabsStore";

export function resetStores() {
  resetSourceChannels();
  resetSourceActions();
  useSourcesStore.setState({ sources: new Map(), sourceColors: new Map(), colorIndex: 0 });
  const tab = newTabRecord("Tab 1");
  useTabsStore.setState({ tabs: [tab], activeTabId: tab.id });
  useLogViewStore.setState(initialLogViewState());
}

export function addSource(record: Partial<SourceRecord> & { id: string }): SourceRecord {
  const full: SourceRecord = { name: record.id, sourceType: "file", status: "active", entryCount: 0, ...record };
  useSourcesStore.getState().addSource(full);
  return full;
}

export function activeTab() {
  const { tabs, activeTabId } = useTabsStore.getState();
  return tabs.find((t) => t.id === activeTabId)!;
}
