import { afterEach, describe, expect, it, vi } from "vitest";
import { act } from "@testing-library/react";
import type { Root } from "react-dom/client";
import { bootstrap } from "@/components/shell/bootstrap";
import { ALL_LEVELS, useLogViewStore } from "@/stores/logViewStore";
import { useSourcesStore } from "@/stores/sourcesStore";
import { useTabsStore } from "@/stores/tabsStore";
import { resetStores } from "../bridge/resetStores";
import { installFakeShell, settle, type FakeShell } from "../support/fakeShell";
import { setTabs } from "./tabsFixture";

vi.mock("@/components/table/LogTable", () => ({ LogTable: () => null }));
vi.mock("@/components/sources/SourcesPanel", () => ({ SourcesPanel: () => null }));

// The helper link and the update check run beside the bootstrap; these tests pin its own calls.
const bootstrapCalls = (fake: FakeShell) =>
  fake.calls.filter((c) => !c.cmd.includes("cli") && !c.cmd.startsWith("plugin:updater"));

let root: Root | undefined;
let container: HTMLElement;

async function start() {
  container = document.createElement("div");
  document.body.appendChild(container);
  root = await act(() => bootstrap(container));
}

afterEach(() => {
  act(() => root?.unmount());
  root = undefined;
  container?.remove();
});

describe("bootstrap", () => {
  it("mirrors the first tab to the back end before anything is drawn", async () => {
    const [tab] = setTabs(["Tab 1"]);
    let drawnBeforeLastCall: string | null = null;
    const fake = installFakeShell()
      .on("check_trawlex_cli_installed", true)
      .on("set_time_filter", 42)
      .on("cancel_search", () => {
        drawnBeforeLastCall = container.innerHTML;
        return null;
      });
    document.documentElement.removeAttribute("data-theme");
    await start();

    const backEnd = bootstrapCalls(fake);
    expect(backEnd).toEqual([
      { cmd: "list_sources", args: {} },
      { cmd: "create_tab_view", args: { tabId: tab.id } },
      { cmd: "switch_tab", args: { tabId: tab.id } },
      { cmd: "set_view_filter", args: { levels: [...ALL_LEVELS], sourceIds: [] } },
      { cmd: "set_time_filter", args: { startMs: null, endMs: null } },
      { cmd: "cancel_search", args: {} },
    ]);
    expect(drawnBeforeLastCall).toBe("");
    expect(container.querySelector("[data-testid='title-bar']")).not.toBeNull();
    expect(document.documentElement.getAttribute("data-theme")).toMatch(/^(light|dark)$/);
    expect(useLogViewStore.getState().totalCount).toBe(42);
  });

  it("re-creates every stored tab's view in order and restores the active one's filters", async () => {
    localStorage.setItem(
      "trawlex-tabs",
      JSON.stringify({
        state: {
          tabs: [
            { id: "t-1", name: "All", levels: [...ALL_LEVELS], hiddenSourceIds: [], timeRange: { start: null, end: null }, searchQuery: "", scrollPosition: 0 },
            { id: "t-2", name: "Errors", levels: ["Error", "Fatal"], hiddenSourceIds: ["old-source"], timeRange: { start: 1000, end: 2000 }, searchQuery: "", scrollPosition: 0 },
          ],
          activeTabId: "t-2",
        },
        version: 0,
      }),
    );
    await useTabsStore.persist.rehydrate();
    const fake = installFakeShell().on("check_trawlex_cli_installed", true).on("set_time_filter", 7);
    await start();

    expect(bootstrapCalls(fake)).toEqual([
      { cmd: "list_sources", args: {} },
      { cmd: "create_tab_view", args: { tabId: "t-1" } },
      { cmd: "create_tab_view", args: { tabId: "t-2" } },
      { cmd: "switch_tab", args: { tabId: "t-2" } },
      // The hidden source belongs to the previous run: every source shows.
      { cmd: "set_view_filter", args: { levels: ["Error", "Fatal"], sourceIds: [] } },
      { cmd: "set_time_filter", args: { startMs: 1000, endMs: 2000 } },
      { cmd: "cancel_search", args: {} },
    ]);
    const view = useLogViewStore.getState();
    expect([...view.filters.levels]).toEqual(["Error", "Fatal"]);
    expect(view.timeRange).toEqual({ start: 1000, end: 2000 });
  });

  it("a page loaded again takes the back end's sources before the tabs, so a hidden one stays hidden", async () => {
    resetStores();
    const stored = { id: "t-1", name: "Mine", levels: [...ALL_LEVELS], hiddenSourceIds: ["s2"], timeRange: { start: null, end: null }, searchQuery: "", scrollPosition: 0 };
    localStorage.setItem("trawlex-tabs", JSON.stringify({ state: { tabs: [stored], activeTabId: "t-1" }, version: 0 }));
    await useTabsStore.persist.rehydrate();
    const listed = (id: string) => ({ id, name: id, sourceType: "file", status: "active", entryCount: 3 });
    const fake = installFakeShell()
      .on("check_trawlex_cli_installed", true)
      .on("list_sources", [listed("s1"), listed("s2")])
      .on("set_time_filter", 3);
    await start();

    expect(bootstrapCalls(fake).slice(0, 5)).toEqual([
      { cmd: "list_sources", args: {} },
      { cmd: "attach_source_channel", args: { sourceId: "s1", onMessage: fake.channels[0] } },
      { cmd: "attach_source_channel", args: { sourceId: "s2", onMessage: fake.channels[1] } },
      { cmd: "create_tab_view", args: { tabId: "t-1" } },
      { cmd: "switch_tab", args: { tabId: "t-1" } },
    ]);
    expect(fake.calls.find((c) => c.cmd === "set_view_filter")?.args).toEqual({ levels: [...ALL_LEVELS], sourceIds: ["s1"] });
    expect([...useSourcesStore.getState().sources.keys()]).toEqual(["s1", "s2"]);
    resetStores();
  });

  it("with a stored active id that names no tab, shows and switches to the first stored tab", async () => {
    const stored = (id: string, name: string) => ({
      id, name, levels: ["Error"], hiddenSourceIds: [], timeRange: { start: null, end: null }, searchQuery: "", scrollPosition: 0,
    });
    localStorage.setItem(
      "trawlex-tabs",
      JSON.stringify({ state: { tabs: [stored("t-1", "First"), stored("t-2", "Second")], activeTabId: "gone" }, version: 0 }),
    );
    await useTabsStore.persist.rehydrate();
    const fake = installFakeShell().on("check_trawlex_cli_installed", true).on("set_time_filter", 3);
    await start();

    // The highlighted tab and the back end's active view are the same one.
    expect(fake.calls.find((c) => c.cmd === "switch_tab")?.args).toEqual({ tabId: "t-1" });
    expect(container.querySelector("[role='tab'][aria-selected='true']")?.textContent).toBe("First");
    expect(useTabsStore.getState().tabs.map((t) => t.name)).toEqual(["First", "Second"]);
    expect(useLogViewStore.getState().totalCount).toBe(3);
  });

  it("re-runs a stored non-empty query after the filters", async () => {
    const [tab] = setTabs(["Tab 1"]);
    useTabsStore.getState().saveTabState(tab.id, { searchQuery: "level=error" });
    const fake = installFakeShell().on("check_trawlex_cli_installed", true).on("set_time_filter", 0);
    await start();
    expect(bootstrapCalls(fake).slice(-2).map((c) => c.cmd)).toEqual(["cancel_search", "search_entries"]);
    expect(useLogViewStore.getState().searchQuery).toBe("level=error");
  });

  it.each([
    ["installed", true, ["check_trawlex_cli_installed"]],
    ["missing", false, ["check_trawlex_cli_installed", "install_trawlex_cli"]],
  ])("checks the command-line link (%s) without waiting for it", async (_, installed, expected) => {
    setTabs(["Tab 1"]);
    const fake = installFakeShell().on("check_trawlex_cli_installed", installed);
    await start();
    await settle();
    expect(fake.names().filter((n) => n.includes("cli"))).toEqual(expected);
    expect(fake.names()[0]).toBe("check_trawlex_cli_installed");
  });

  it("stays silent when the link check or install fails", async () => {
    setTabs(["Tab 1"]);
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    installFakeShell()
      .on("check_trawlex_cli_installed", false)
      .on("install_trawlex_cli", () => {
        throw "permission denied";
      });
    await start();
    await settle();
    expect(error).not.toHaveBeenCalled();
  });

  it("still draws the window when restoring the tabs fails", async () => {
    setTabs(["Tab 1"]);
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const fake = installFakeShell()
      .on("check_trawlex_cli_installed", true)
      .on("create_tab_view", () => {
        throw "no index";
      });
    await start();
    expect(fake.names()).not.toContain("switch_tab");
    expect(String(error.mock.calls[0]?.[0])).toMatch(/^Failed to/);
    expect(container.querySelector("[data-testid='title-bar']")).not.toBeNull();
  });

  it("ignores a failing cancel_search and clears the search state", async () => {
    setTabs(["Tab 1"]);
    useLogViewStore.setState({ searchStatus: "done", searchResultSeqs: [1, 2] });
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    installFakeShell()
      .on("check_trawlex_cli_installed", true)
      .on("cancel_search", () => {
        throw "busy";
      });
    await start();
    expect(error).not.toHaveBeenCalled();
    expect(useLogViewStore.getState().searchStatus).toBe("idle");
    expect(useLogViewStore.getState().searchResultSeqs).toEqual([]);
  });
});
