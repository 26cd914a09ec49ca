// Puts every page store back to its initial state and forgets the source channels.
import type { ChannelMessage } from "@/bridge/types";
import { initialLogViewState, useLogViewStore } from "@/stores/logViewStore";
import { useSourcesStore, type SourceRecord } from "@/stores/sourcesStore";
import { useColumnsStore } from "@/stores/columnsStore";
import { newTabRecord, useTabsStore, type TabRecord } from "@/stores/tabsStore";
import { resetSourceActions } from "@/bridge/sourceActions";
import { resetSourceChannels } from "@/bridge/sourceChannels";

export function resetStores(): TabRecord {
  resetSourceChannels();
  resetSourceActions();
  useLogViewStore.setState(initialLogViewState());
  useSourcesStore.setState({ sources: new Map(), sourceColors: new Map(), colorIndex: 0 });
  useColumnsStore.setState({ availableFields: [], pinnedColumns: [], tabDefaults: [], defaultPinned: [] });
  const tab = newTabRecord("Tab 1");
  useTabsStore.setState({ tabs: [tab], activeTabId: tab.id });
  return tab;
}

export function sourceRecord(id: string, fields: Partial<SourceRecord> = {}): SourceRecord {
  return { id, name: id, sourceType: "file", status: "active", entryCount: 0, ...fields };
}

/** A source's status message as the back end sends it on the source's channel. */
export const status = (sourceId: string, s: string, progress: number | null = null): ChannelMessage => ({
  type: "sourceStatus",
  sourceId,
  status: s,
  progress,
  message: null,
});
