import { beforeEach, describe, expect, it } from "vitest";
import { applyTabFilters, NIL_SOURCE_ID, resolveEnabledSources, syncActiveTabFilters } from "@/bridge/tabFilters";
import { useLogViewStore } from "@/stores/logViewStore";
import { useSourcesStore } from "@/stores/sourcesStore";
import { useTabsStore } from "@/stores/tabsStore";
import { installFakeShell, type FakeShell } from "../support/fakeShell";
import { resetStores, sourceRecord } from "./resetStores";

describe("resolveEnabledSources", () => {
  it.each([
    ["no source hidden", ["a", "b"], [], []],
    ["no source open", [], [], []],
    ["every open source hidden", ["a", "b"], ["b", "a"], [NIL_SOURCE_ID]],
    ["two of three hidden", ["a", "b", "c"], ["a", "c"], ["b"]],
    ["one hidden, open order kept", ["c", "a", "b"], ["a"], ["c", "b"]],
    ["hidden ids of sources no longer open", ["a"], ["gone1", "gone2"], []],
    ["hidden ids while nothing is open", [], ["gone"], []],
  ])("%s", (_label, all, hidden, expected) => {
    expect(resolveEnabledSources(all, hidden)).toEqual(expected);
  });
});

let fake: FakeShell;
beforeEach(() => {
  fake = installFakeShell();
});

it("applyTabFilters sends the view filter, then the time filter after its answer", async () => {
  const tab = { ...resetStores(), levels: ["Error" as const], hiddenSourceIds: ["b"], timeRange: { start: 10, end: null } };
  let viewAnswered = false;
  fake.on("set_view_filter", () => {
    viewAnswered = true;
    return 90;
  });
  fake.on("set_time_filter", () => {
    expect(viewAnswered).toBe(true);
    return 42;
  });
  const result = await applyTabFilters(tab, ["a", "b"]);
  expect(fake.calls).toEqual([
    { cmd: "set_view_filter", args: { levels: ["Error"], sourceIds: ["a"] } },
    { cmd: "set_time_filter", args: { startMs: 10, endMs: null } },
  ]);
  expect(result).toEqual({ enabledSourceIds: ["a"], totalCount: 42 });
});

it("syncActiveTabFilters takes the active tab's filters and the new total into the page", async () => {
  const tab = resetStores();
  useTabsStore.getState().saveTabState(tab.id, { hiddenSourceIds: ["a"], levels: ["Warn", "Error"] });
  useSourcesStore.getState().addSource(sourceRecord("a"));
  useSourcesStore.getState().addSource(sourceRecord("b"));
  fake.on("set_view_filter", 0).on("set_time_filter", 17);
  await syncActiveTabFilters();
  expect(fake.calls[0].args).toEqual({ levels: ["Warn", "Error"], sourceIds: ["b"] });
  const view = useLogViewStore.getState();
  expect([...view.filters.sourceIds]).toEqual(["b"]);
  expect([...view.filters.levels]).toEqual(["Warn", "Error"]);
  expect(view.totalCount).toBe(17);
});

it("syncActiveTabFilters does nothing without an active tab", async () => {
  resetStores();
  useTabsStore.setState({ activeTabId: "nobody" });
  await syncActiveTabFilters();
  expect(fake.calls).toEqual([]);
});
