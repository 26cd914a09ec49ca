import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { TabsBar } from "@/components/shell/TabsBar";
import { registerTableController, type TableController } from "@/bridge/viewBridge";
import { ALL_LEVELS, useLogViewStore } from "@/stores/logViewStore";
import { useTabsStore } from "@/stores/tabsStore";
import { installFakeShell, settle, type FakeShell } from "../support/fakeShell";
import { deferred } from "../support/deferred";
import { activeTabName, setTabs } from "./tabsFixture";

let fake: FakeShell;
let table: TableController;
let unregister: () => void;

beforeEach(() => {
  fake = installFakeShell().on("set_time_filter", 5);
  table = {
    clearSelection: vi.fn(),
    resetVisibleRows: vi.fn(),
    loadVisiblePages: vi.fn(),
    handleTabSwitch: vi.fn(),
    handleTotalCountChange: vi.fn(),
    refreshPinnedColumnFields: vi.fn(),
    scrollToBottom: vi.fn(),
  };
  unregister = registerTableController(table);
});

afterEach(() => unregister());

const tabItem = (name: string) => screen.getByText(name).closest("[role='tab']") as HTMLElement;
const selectedName = () => screen.getByRole("tab", { selected: true }).textContent;

describe("activating a tab", () => {
  it("switches the back end first, then the table, the stores and the query", async () => {
    const [, second] = setTabs(["Tab 1", "Tab 2"]);
    useTabsStore.getState().saveTabState(second.id, { levels: ["Error"], scrollPosition: 120 });
    const answer = deferred();
    fake.on("switch_tab", () => answer.promise);
    render(<TabsBar />);

    await userEvent.click(tabItem("Tab 2"));
    await settle();
    // The highlight waits for the back end.
    expect(selectedName()).toBe("Tab 1");
    answer.resolve(0);

    await waitFor(() => expect(selectedName()).toBe("Tab 2"));
    expect(fake.calls).toEqual([
      { cmd: "switch_tab", args: { tabId: second.id } },
      { cmd: "set_view_filter", args: { levels: ["Error"], sourceIds: [] } },
      { cmd: "set_time_filter", args: { startMs: null, endMs: null } },
      { cmd: "cancel_search", args: {} },
    ]);
    expect(table.handleTabSwitch).toHaveBeenCalledWith(second.id, 5, 120);
    expect([...useLogViewStore.getState().filters.levels]).toEqual(["Error"]);
    expect(useLogViewStore.getState().totalCount).toBe(5);
  });

  it("sends nothing for a click on the active tab", async () => {
    setTabs(["Tab 1", "Tab 2"]);
    render(<TabsBar />);
    await userEvent.click(tabItem("Tab 1"));
    await settle();
    expect(fake.calls).toEqual([]);
  });

  it.each(["switch_tab", "set_view_filter", "set_time_filter"])(
    "stops where %s fails and keeps the old tab highlighted",
    async (failing) => {
      setTabs(["Tab 1", "Tab 2"]);
      const error = vi.spyOn(console, "error").mockImplementation(() => {});
      fake.on(failing, () => {
        throw "gone";
      });
      render(<TabsBar />);
      await userEvent.click(tabItem("Tab 2"));
      await waitFor(() => expect(error).toHaveBeenCalled());
      expect(String(error.mock.calls[0][0])).toMatch(/^Failed to/);
      expect(fake.names().at(-1)).toBe(failing);
      expect(activeTabName()).toBe("Tab 1");
      expect(table.handleTabSwitch).not.toHaveBeenCalled();
    },
  );
});

describe("creating a tab", () => {
  it("highlights the new tab at once and gives it a view with open filters", async () => {
    setTabs(["Tab 1", "Tab 2"]);
    useLogViewStore.getState().setLevels(["Error"]);
    const created = deferred();
    fake.on("create_tab_view", () => created.promise);
    render(<TabsBar />);

    await userEvent.click(screen.getByRole("button", { name: "New tab" }));
    expect(selectedName()).toBe("Tab 3");
    const id = useTabsStore.getState().activeTabId;
    created.resolve(null);

    await waitFor(() => expect(fake.names()).toContain("cancel_search"));
    expect(fake.calls).toEqual([
      { cmd: "create_tab_view", args: { tabId: id } },
      { cmd: "switch_tab", args: { tabId: id } },
      { cmd: "set_view_filter", args: { levels: [...ALL_LEVELS], sourceIds: [] } },
      { cmd: "set_time_filter", args: { startMs: null, endMs: null } },
      { cmd: "cancel_search", args: {} },
    ]);
    expect(table.handleTabSwitch).toHaveBeenCalledWith(id, 5, 0);
    expect(useLogViewStore.getState().filters.levels.size).toBe(7);
  });
});

describe("closing a tab", () => {
  it.each([
    ["the active first tab", 0, 0, "Tab 2"],
    ["the active middle tab", 1, 1, "Tab 1"],
    ["the active last tab", 2, 2, "Tab 2"],
  ])("closing %s activates its neighbour", async (_, active, closed, expected) => {
    const tabs = setTabs(["Tab 1", "Tab 2", "Tab 3"], active);
    const next = tabs.find((t) => t.name === expected)!;
    render(<TabsBar />);

    fireEvent.click(within(tabItem(tabs[closed].name)).getByRole("button", { name: "Close tab" }));
    // The neighbour's switch goes out before the closed view is destroyed.
    expect(fake.calls.slice(0, 2)).toEqual([
      { cmd: "switch_tab", args: { tabId: next.id } },
      { cmd: "destroy_tab_view", args: { tabId: tabs[closed].id } },
    ]);
    await waitFor(() => expect(fake.names()).toContain("cancel_search"));
    expect(useTabsStore.getState().tabs.map((t) => t.name)).toEqual(
      ["Tab 1", "Tab 2", "Tab 3"].filter((n) => n !== tabs[closed].name),
    );
    expect(selectedName()).toBe(expected);
  });

  it("closing an inactive tab only destroys its view, ignoring a failure", async () => {
    const tabs = setTabs(["Tab 1", "Tab 2", "Tab 3"]);
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    fake.on("destroy_tab_view", () => {
      throw "unknown view";
    });
    render(<TabsBar />);
    fireEvent.click(within(tabItem("Tab 3")).getByRole("button", { name: "Close tab" }));
    await settle();
    expect(fake.calls).toEqual([{ cmd: "destroy_tab_view", args: { tabId: tabs[2].id } }]);
    expect(selectedName()).toBe("Tab 1");
    expect(error).not.toHaveBeenCalled();
  });

  it("offers no close button while only one tab exists", () => {
    setTabs(["Tab 1", "Tab 2"]);
    const { rerender } = render(<TabsBar />);
    expect(screen.getAllByRole("button", { name: "Close tab" })).toHaveLength(2);
    setTabs(["Tab 1"]);
    rerender(<TabsBar />);
    expect(screen.queryByRole("button", { name: "Close tab" })).toBeNull();
  });
});

describe("renaming a tab", () => {
  async function openRename() {
    await userEvent.dblClick(tabItem("Tab 1"));
    const field = screen.getByRole("textbox", { name: "Tab name" }) as HTMLInputElement;
    expect(field).toBe(document.activeElement);
    expect(field.value).toBe("Tab 1");
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 5]);
    return field;
  }

  it.each([
    ["a trimmed new name", "  Errors  ", "Errors"],
    ["an empty text", "", "Tab 1"],
    ["a blank text", "   ", "Tab 1"],
    ["the same name", "Tab 1", "Tab 1"],
  ])("Enter with %s", async (_, typed, expected) => {
    setTabs(["Tab 1", "Tab 2"]);
    render(<TabsBar />);
    const field = await openRename();
    await userEvent.clear(field);
    if (typed) await userEvent.type(field, typed);
    await userEvent.keyboard("{Enter}");
    expect(screen.queryByRole("textbox")).toBeNull();
    expect(useTabsStore.getState().tabs[0].name).toBe(expected);
    expect(fake.calls).toEqual([]);
  });

  it("commits when the field loses focus", async () => {
    setTabs(["Tab 1", "Tab 2"]);
    render(<TabsBar />);
    const field = await openRename();
    // Typing over the selected text replaces it.
    await userEvent.keyboard("Web");
    fireEvent.blur(field);
    expect(useTabsStore.getState().tabs[0].name).toBe("Web");
  });

  it("a double click inside the open field keeps what was typed", async () => {
    setTabs(["Tab 1", "Tab 2"]);
    render(<TabsBar />);
    const field = await openRename();
    await userEvent.keyboard("Web");
    await userEvent.dblClick(field);
    expect(field.value).toBe("Web");
    await userEvent.keyboard("{Enter}");
    expect(useTabsStore.getState().tabs[0].name).toBe("Web");
  });

  it("Escape keeps the name", async () => {
    setTabs(["Tab 1", "Tab 2"]);
    render(<TabsBar />);
    const field = await openRename();
    await userEvent.type(field, "Other");
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("textbox")).toBeNull();
    expect(useTabsStore.getState().tabs[0].name).toBe("Tab 1");
  });
});
