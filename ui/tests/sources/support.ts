// Store resets and records shared by the sources tests.
import { resetSourceChannels } from "@/bridge/sourceChannels";
import { initialLogViewState, useLogViewStore } from "@/stores/logViewStore";
import { useSourcesStore, type SourceRecord } from "@/stores/sourcesStore";
import { newTabRecord, useTabsStore } from "@/stores/tabsStore";

export function resetStores() {
  resetSourceChannels();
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

/** A promise with its resolve and reject exposed, for answers a test releases by hand. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
