import { beforeEach, describe, expect, it, vi } from "vitest";
import { ALL_LEVELS } from "@/stores/logViewStore";
import { useTabsStore, type TabRecord } from "@/stores/tabsStore";

const KEY = "trawlex-tabs";
const store = () => useTabsStore.getState();
const names = () => store().tabs.map((t) => t.name);

function tab(id: string, name = id): TabRecord {
  return {
    id,
    name,
    levels: [...ALL_LEVELS],
    hiddenSourceIds: [],
    timeRange: { start: null, end: null },
    searchQuery: "",
    scrollPosition: 0,
  };
}

/** Re-reads the stored record into a store reset to a fresh initial tab. */
function startWith(record: unknown) {
  const first = tab(crypto.randomUUID(), "Tab 1");
  useTabsStore.setState({ tabs: [first], activeTabId: first.id });
  if (record === undefined) localStorage.removeItem(KEY);
  else localStorage.setItem(KEY, typeof record === "string" ? record : JSON.stringify(record));
  void useTabsStore.persist.rehydrate();
  return first;
}

beforeEach(() => {
  startWith(undefined);
});

describe("stored record", () => {
  it("first start: one active tab named Tab 1 with the defaults, nothing written", () => {
    const first = startWith(undefined);
    expect(store().tabs).toEqual([first]);
    expect(store().activeTabId).toBe(first.id);
    expect(first.levels).toEqual(["Trace", "Debug", "Info", "Warn", "Error", "Fatal", "Unknown"]);
    expect(localStorage.getItem(KEY)).toBeNull();
  });

  it("writes exactly the state-and-version record after a change", () => {
    store().renameTab(store().activeTabId, "Renamed");
    const written = JSON.parse(localStorage.getItem(KEY)!);
    expect(written).toEqual({ state: { tabs: store().tabs, activeTabId: store().activeTabId }, version: 0 });
  });

  it("restores stored tabs and the active one", () => {
    const stored = [tab("a", "One"), { ...tab("b", "Two"), hiddenSourceIds: ["x"], searchQuery: "err" }];
    startWith({ state: { tabs: stored, activeTabId: "b" }, version: 0 });
    expect(store().tabs).toEqual(stored);
    expect(store().activeTabId).toBe("b");
  });

  it("ignores a record of another version", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const first = startWith({ state: { tabs: [tab("a")], activeTabId: "a" }, version: 1 });
    expect(store().tabs).toEqual([first]);
  });

  it.each([
    ["not JSON", "{oops"],
    ["no state", { version: 0 }],
    ["no version", { state: { tabs: [tab("a")], activeTabId: "a" } }],
    ["the version as text", { state: { tabs: [tab("a")], activeTabId: "a" }, version: "0" }],
    ["not an object", "[1]"],
    ["state null", { state: null, version: 0 }],
    ["empty tab list", { state: { tabs: [], activeTabId: "a" }, version: 0 }],
    ["tab list not an array", { state: { tabs: { a: 1 }, activeTabId: "a" }, version: 0 }],
    ["tabs without ids", { state: { tabs: [{ name: "x" }, 3, null], activeTabId: "a" }, version: 0 }],
  ])("falls back to the initial tab: %s", (_label, record) => {
    const first = startWith(record);
    expect(store().tabs).toEqual([first]);
    expect(store().activeTabId).toBe(first.id);
  });

  it("falls back to the first stored tab when the active id names none", () => {
    startWith({ state: { tabs: [tab("a"), tab("b")], activeTabId: "gone" }, version: 0 });
    expect(store().activeTabId).toBe("a");
  });

  it("repairs broken members of a stored tab", () => {
    startWith({
      state: { tabs: [{ id: "a", name: 5, levels: ["Error", "Bogus"], hiddenSourceIds: "x", timeRange: { start: "y" } }] },
      version: 0,
    });
    expect(store().tabs[0]).toMatchObject({
      id: "a",
      levels: ["Error"],
      hiddenSourceIds: [],
      timeRange: { start: null, end: null },
      searchQuery: "",
      scrollPosition: 0,
    });
    expect(typeof store().tabs[0].name).toBe("string");
    expect(store().activeTabId).toBe("a");
  });
});

describe("actions", () => {
  it("names a new tab by the count after adding, so names can repeat after closes", () => {
    store().addTab();
    const second = store().addTab();
    expect(names()).toEqual(["Tab 1", "Tab 2", "Tab 3"]);
    store().removeTab(store().tabs[1].id);
    const added = store().addTab();
    expect(names()).toEqual(["Tab 1", "Tab 3", "Tab 3"]);
    expect(store().activeTabId).toBe(added.id);
    expect(added.id).not.toBe(second.id);
  });

  it("removeTab with a single tab changes nothing", () => {
    const before = store().tabs;
    store().removeTab(before[0].id);
    expect(store().tabs).toBe(before);
  });

  it.each([
    { remove: 0, active: 0, next: 1 },
    { remove: 1, active: 1, next: 0 },
    { remove: 2, active: 2, next: 1 },
    { remove: 0, active: 2, next: 2 },
  ])("removing tab $remove while $active is active leaves $next active", ({ remove, active, next }) => {
    useTabsStore.setState({ tabs: [tab("a"), tab("b"), tab("c")], activeTabId: ["a", "b", "c"][active] });
    store().removeTab(["a", "b", "c"][remove]);
    expect(store().activeTabId).toBe(["a", "b", "c"][next]);
  });

  it("saveTabState merges fields into one tab only", () => {
    useTabsStore.setState({ tabs: [tab("a"), tab("b")], activeTabId: "a" });
    store().saveTabState("b", { hiddenSourceIds: ["s"], scrollPosition: 120 });
    expect(store().tabs[0]).toEqual(tab("a"));
    expect(store().tabs[1]).toEqual({ ...tab("b"), hiddenSourceIds: ["s"], scrollPosition: 120 });
  });
});
