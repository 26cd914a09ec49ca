import { describe, expect, it, vi } from "vitest";
import { restoreActiveTabSearch, restoreTabSearch } from "@/components/search/searchController";
import { registerTableController, type TableController } from "@/bridge/viewBridge";
import { initialLogViewState, useLogViewStore } from "@/stores/logViewStore";
import { newTabRecord } from "@/stores/tabsStore";
import { installFakeShell } from "../support/fakeShell";
import { setTabs } from "./tabsFixture";

describe("restoreTabSearch", () => {
  it.each(["", "   "])("an empty query %j closes the details, cancels and clears the search", async (query) => {
    const fake = installFakeShell();
    const clearSelection = vi.fn();
    const unregister = registerTableController({ clearSelection } as unknown as TableController);
    useLogViewStore.setState({ ...initialLogViewState(), searchQuery: "old", searchStatus: "done", searchResultSeqs: [4] });
    await restoreTabSearch({ ...newTabRecord("Tab 1"), searchQuery: query });
    unregister();
    expect(clearSelection).toHaveBeenCalled();
    expect(fake.names()).toEqual(["cancel_search"]);
    const view = useLogViewStore.getState();
    expect([view.searchStatus, view.searchQuery, view.searchResultSeqs]).toEqual(["idle", "", []]);
  });

  it("restoreActiveTabSearch uses the active tab", async () => {
    const fake = installFakeShell();
    setTabs(["Tab 1"]);
    await restoreActiveTabSearch();
    expect(fake.names()).toEqual(["cancel_search"]);
  });
});
