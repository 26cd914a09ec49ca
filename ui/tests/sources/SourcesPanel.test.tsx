import { beforeEach, describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { SourcesPanel } from "@/components/sources/SourcesPanel";
import { NIL_SOURCE_ID } from "@/bridge/tabFilters";
import { ALL_LEVELS, useLogViewStore } from "@/stores/logViewStore";
import { SOURCE_COLORS, useSourcesStore } from "@/stores/sourcesStore";
import { useTabsStore } from "@/stores/tabsStore";
import { channelFor } from "@/bridge/sourceChannels";
import { attachContainer } from "@/bridge/sourceHooks";
import { deferred } from "../support/deferred";
import { installFakeShell, settle, type FakeChannel, type FakeShell } from "../support/fakeShell";
import { activeTab, addSource, resetStores } from "./support";

let fake: FakeShell;

beforeEach(() => {
  resetStores();
  fake = installFakeShell();
});

const row = (id: string) => screen.getByTestId(`source-row-${id}`);

describe("source rows", () => {
  it("shows the empty text and no count while nothing is open", () => {
    render(<SourcesPanel />);
    expect(screen.getByText("No sources open")).toBeTruthy();
    expect(screen.queryByTestId("sources-count")).toBeNull();
  });

  it("lists sources in order with their status, format, colour and count", () => {
    addSource({ id: "f", name: "app.log", status: "loading", progress: 0.426 });
    addSource({ id: "p", name: "api", sourceType: "pipe", status: "waiting" });
    addSource({ id: "c", name: "dev", sourceType: "command", status: "active", entryCount: 1234, detectedFormat: "logfmt" });
    addSource({ id: "d", name: "web", sourceType: "docker", status: "done", entryCount: 0, detectedFormat: "my_app_log" });
    render(<SourcesPanel />);

    expect(screen.getByTestId("sources-count").textContent).toBe("4");
    const names = screen.getAllByRole("listitem").map((li) => li.getAttribute("data-testid"));
    expect(names).toEqual(["source-row-f", "source-row-p", "source-row-c", "source-row-d"]);
    expect(within(row("f")).getByText("Loading 43%…")).toBeTruthy();
    expect(within(row("p")).getByText("Waiting for connection…")).toBeTruthy();
    expect(within(row("c")).getByText((1234).toLocaleString())).toBeTruthy();
    expect(within(row("c")).getByText("Logfmt")).toBeTruthy();
    expect(within(row("d")).getByText("My App Log")).toBeTruthy();
    expect(row("d").textContent).toBe("webMy App Log");
    const square = within(row("p")).getByTitle("Change color") as HTMLElement;
    expect(square.style.backgroundColor).toBe("rgb(59, 130, 246)"); // SOURCE_COLORS[1]
  });

  it("follows store updates of status and entry count", async () => {
    addSource({ id: "f", name: "app.log", status: "loading" });
    render(<SourcesPanel />);
    expect(within(row("f")).getByText("Loading…")).toBeTruthy();
    useSourcesStore.getState().updateSourceStatus("f", "active");
    useSourcesStore.getState().updateEntryCount("f", 42);
    expect(await within(row("f")).findByText("42")).toBeTruthy();
  });

  it("shows the message that came with a status beside it, until the next status", async () => {
    addSource({ id: "c", name: "job", sourceType: "command", status: "active", entryCount: 3 });
    render(<SourcesPanel />);
    useSourcesStore.getState().updateSourceStatus("c", "done", null, "exited with code 3");
    expect(await within(row("c")).findByText("3 · exited with code 3")).toBeTruthy();
    useSourcesStore.getState().updateSourceStatus("c", "active");
    expect(await within(row("c")).findByText("3")).toBeTruthy();
  });

  it.each([
    ["done", "exited with code 137", "exited with code 137"],
    ["done", "container removed", "container removed"],
    ["error", "Failed to connect to Docker: /var/run/docker.sock: No such file or directory (os error 2)",
      "Error · Failed to connect to Docker: /var/run/docker.sock: No such file or directory (os error 2)"],
  ])("shows an attached container's end as its channel tells it: %s, %s", async (status, message, text) => {
    fake.on("start_docker_source", "dock-1").on("set_view_filter", 0).on("set_time_filter", 0);
    await attachContainer({ id: "0123456789ab", name: "web", image: "nginx:1", status: "Up 2 hours" });
    render(<SourcesPanel />);
    expect(row("dock-1").textContent).toBe("web");
    fake.channelOf("start_docker_source")!.push({ type: "sourceStatus", sourceId: "dock-1", status, message, progress: null });
    expect(await within(row("dock-1")).findByText(text)).toBeTruthy();
  });
});

describe("visibility in the active tab", () => {
  beforeEach(() => {
    ["a", "b", "c"].forEach((id) => addSource({ id, name: `src-${id}` }));
  });

  const lastFilter = () => [...fake.calls].reverse().find((c) => c.cmd === "set_view_filter")?.args;

  it("sends the nil id when every source is hidden and an empty list when all are shown again", async () => {
    fake.on("set_view_filter", 0);
    const user = userEvent.setup();
    render(<SourcesPanel />);
    for (const id of ["a", "b", "c"]) await user.click(screen.getByLabelText(`src-${id} active in this tab`));
    expect(lastFilter()).toEqual({ levels: [...ALL_LEVELS], sourceIds: [NIL_SOURCE_ID] });
    expect(activeTab().hiddenSourceIds).toEqual(["a", "b", "c"]);
    expect([...useLogViewStore.getState().filters.sourceIds]).toEqual([NIL_SOURCE_ID]);

    for (const id of ["a", "b", "c"]) await user.click(screen.getByLabelText(`src-${id} active in this tab`));
    expect(lastFilter()?.sourceIds).toEqual([]);
    expect(activeTab().hiddenSourceIds).toEqual([]);
  });

  it("sends the visible ones, takes the answer as the total and dims the hidden row", async () => {
    fake.on("set_view_filter", 17);
    const user = userEvent.setup();
    render(<SourcesPanel />);
    const box = screen.getByLabelText("src-b active in this tab");
    expect(box.getAttribute("title")).toBe("Active in this tab");
    await user.click(box);
    expect(lastFilter()?.sourceIds).toEqual(["a", "c"]);
    await waitFor(() => expect(useLogViewStore.getState().totalCount).toBe(17));
    expect(box.getAttribute("title")).toBe("Show in this tab");
    expect(row("b").hasAttribute("data-hidden")).toBe(true);
    expect(within(row("b")).getByText("src-b").parentElement?.className).toContain("opacity-55");
    expect(within(row("a")).getByText("src-a").parentElement?.className).not.toContain("opacity-55");
    // The checkbox that brings the source back is not dimmed: unchecked, it would all but vanish.
    expect(box.className).not.toContain("opacity");
  });

  it("only touches the active tab and leaves the time filter alone", async () => {
    const other = useTabsStore.getState().addTab();
    useTabsStore.getState().setActiveTab(useTabsStore.getState().tabs[0].id);
    const user = userEvent.setup();
    render(<SourcesPanel />);
    await user.click(screen.getByLabelText("src-a active in this tab"));
    expect(useTabsStore.getState().tabs.find((t) => t.id === other.id)?.hiddenSourceIds).toEqual([]);
    expect(fake.names()).toEqual(["set_view_filter"]);
  });

  it("logs a failed filter call instead of leaving it unhandled", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    fake.on("set_view_filter", () => {
      throw "boom";
    });
    const user = userEvent.setup();
    render(<SourcesPanel />);
    await user.click(screen.getByLabelText("src-a active in this tab"));
    await waitFor(() => expect(error).toHaveBeenCalledWith("Failed to set view filter:", "boom"));
  });
});

describe("row actions", () => {
  const config = { name: "dev", command: "npm run dev", cwd: "/srv/app" };

  it("offers edit, stop, restart and remove for a running command, remove only for others", () => {
    addSource({ id: "c", name: "dev", sourceType: "command", commandConfig: config });
    addSource({ id: "f", name: "app.log" });
    render(<SourcesPanel />);
    const labels = (id: string) => within(row(id)).getAllByRole("button").map((b) => b.getAttribute("title"));
    expect(labels("c")).toEqual(["Change color", "Edit command", "Stop command", "Restart command", "Remove source"]);
    expect(labels("f")).toEqual(["Change color", "Remove source"]);
  });

  it("stops a running command", async () => {
    addSource({ id: "c", name: "dev", sourceType: "command", commandConfig: config });
    const user = userEvent.setup();
    render(<SourcesPanel />);
    await user.click(within(row("c")).getByTitle("Stop command"));
    expect(fake.calls).toEqual([{ cmd: "stop_command_source", args: { sourceId: "c" } }]);
  });

  it.each(["Resume command", "Restart command"])("%s restarts with the stored configuration", async (title) => {
    addSource({ id: "c", name: "dev", sourceType: "command", status: "stopped", commandConfig: config });
    const user = userEvent.setup();
    render(<SourcesPanel />);
    expect(within(row("c")).queryByTitle("Stop command")).toBeNull();
    await user.click(within(row("c")).getByTitle(title));
    await settle();
    expect(fake.names()).toEqual(["restart_command_source"]);
    expect(fake.calls[0].args).toMatchObject({ sourceId: "c", name: "dev", command: "npm run dev", cwd: "/srv/app" });
    await waitFor(() => expect(within(row("c")).queryByText("Stopped")).toBeNull());
    expect(within(row("c")).getByTitle("Stop command")).toBeTruthy();
  });

  it("does nothing for edit, resume or restart of a command without a configuration", async () => {
    addSource({ id: "c", name: "dev", sourceType: "command", status: "stopped" });
    const user = userEvent.setup();
    render(<SourcesPanel />);
    await user.click(within(row("c")).getByTitle("Resume command"));
    await user.click(within(row("c")).getByTitle("Restart command"));
    await user.click(within(row("c")).getByTitle("Edit command"));
    expect(fake.calls).toEqual([]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("removes a source through the back end", async () => {
    fake.on("stop_source", 3);
    addSource({ id: "a", name: "a.log" });
    addSource({ id: "b", name: "b.log" });
    const user = userEvent.setup();
    render(<SourcesPanel />);
    await user.click(within(row("a")).getByTitle("Remove source"));
    await waitFor(() => expect(screen.queryByTestId("source-row-a")).toBeNull());
    expect(fake.calls).toEqual([{ cmd: "stop_source", args: { sourceId: "a" } }]);
    expect(useLogViewStore.getState().totalCount).toBe(3);
    expect(screen.getByTestId("sources-count").textContent).toBe("1");
  });

  describe("while an action is in flight", () => {
    const held = (cmd: string) => {
      const answer = deferred();
      fake.once(cmd, () => answer.promise);
      return answer;
    };
    const button = (title: string) => within(row("c")).getByTitle(title) as HTMLButtonElement;

    it("holds stop and restart until the restart answers, so a double press restarts once", async () => {
      addSource({ id: "c", name: "dev", sourceType: "command", status: "stopped", commandConfig: config });
      const answer = held("restart_command_source");
      const user = userEvent.setup();
      render(<SourcesPanel />);
      await user.click(button("Resume command"));
      await user.click(button("Resume command"));
      await user.click(button("Restart command"));
      expect(fake.names()).toEqual(["restart_command_source"]);
      expect(button("Resume command").disabled).toBe(true);
      expect(button("Restart command").disabled).toBe(true);
      expect(button("Remove source").disabled).toBe(false);
      expect(row("c").getAttribute("aria-busy")).toBe("true");
      answer.resolve(null);
      await waitFor(() => expect(button("Stop command").disabled).toBe(false));
      expect(button("Restart command").disabled).toBe(false);
      expect(row("c").getAttribute("aria-busy")).toBeNull();
      expect(fake.names()).toEqual(["restart_command_source"]);
    });

    it("Restart then Remove: the removal waits for the restart, then nothing of the source is left", async () => {
      fake.on("stop_source", 0);
      addSource({ id: "c", name: "dev", sourceType: "command", commandConfig: config });
      const answer = held("restart_command_source");
      const user = userEvent.setup();
      render(<SourcesPanel />);
      await user.click(button("Restart command"));
      await user.click(button("Remove source"));
      expect(button("Remove source").disabled).toBe(true);
      await settle();
      expect(fake.names()).toEqual(["restart_command_source"]);
      answer.resolve(null);
      await waitFor(() => expect(screen.queryByTestId("source-row-c")).toBeNull());
      expect(fake.names()).toEqual(["restart_command_source", "stop_source"]);
      expect(channelFor("c")).toBeUndefined();
      const restartChannel = fake.channelOf("restart_command_source") as FakeChannel;
      restartChannel.push({ type: "sourceStatus", sourceId: "c", status: "active", message: null, progress: null });
      expect(useSourcesStore.getState().sources.has("c")).toBe(false);
    });

    it("Remove then Restart: no restart is sent for the source being removed", async () => {
      addSource({ id: "c", name: "dev", sourceType: "command", commandConfig: config });
      const answer = held("stop_source");
      const user = userEvent.setup();
      render(<SourcesPanel />);
      await user.click(button("Remove source"));
      await user.click(button("Restart command"));
      await user.click(button("Stop command"));
      await user.click(button("Remove source"));
      expect(fake.names()).toEqual(["stop_source"]);
      answer.resolve(0);
      await waitFor(() => expect(screen.queryByTestId("source-row-c")).toBeNull());
      expect(fake.names()).toEqual(["stop_source"]);
    });
  });

  it("edits a command in a dialog filled from its configuration", async () => {
    addSource({ id: "c", name: "npm start", sourceType: "command", commandConfig: { name: "npm start", command: "npm start" } });
    const user = userEvent.setup();
    render(<SourcesPanel />);
    await user.click(within(row("c")).getByTitle("Edit command"));
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByText("Edit Command")).toBeTruthy();
    // A command started without a name shows its display name, the command text.
    expect((within(dialog).getByLabelText(/^Name/) as HTMLInputElement).value).toBe("npm start");
    expect((within(dialog).getByLabelText("Command") as HTMLInputElement).value).toBe("npm start");
    await user.type(within(dialog).getByLabelText(/^Working Directory/), "/tmp");
    await user.click(within(dialog).getByRole("button", { name: "Save & Restart" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(fake.calls[0]).toMatchObject({
      cmd: "restart_command_source",
      args: { sourceId: "c", name: "npm start", command: "npm start", cwd: "/tmp" },
    });
  });
});

describe("add menu", () => {
  const openMenu = async (user: ReturnType<typeof userEvent.setup>) => {
    await user.click(screen.getByTitle("Add source"));
    return screen.getByRole("menu");
  };

  it("opens and closes from its button and closes on a press elsewhere", async () => {
    const user = userEvent.setup();
    render(<SourcesPanel />);
    await openMenu(user);
    await user.click(screen.getByTitle("Add source"));
    expect(screen.queryByRole("menu")).toBeNull();
    await openMenu(user);
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("opens a file through the file chooser", async () => {
    fake.on("plugin:dialog|open", "/var/log/app.log").on("open_file_source", "id-1").on("set_time_filter", 0);
    const user = userEvent.setup();
    render(<SourcesPanel />);
    await user.click(within(await openMenu(user)).getByText("Open File"));
    expect(screen.queryByRole("menu")).toBeNull();
    expect(await screen.findByText("app.log")).toBeTruthy();
    expect(fake.names().slice(0, 2)).toEqual(["plugin:dialog|open", "open_file_source"]);
  });

  it.each([
    ["Run Command", "Run Command"],
    ["Docker Container", "Attach to Container"],
  ])("%s opens its dialog", async (item, title) => {
    fake.on("list_docker_containers", []);
    const user = userEvent.setup();
    render(<SourcesPanel />);
    await user.click(within(await openMenu(user)).getByText(item));
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByText(title)).toBeTruthy();
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("checks for the pipe helper only the first time the pipe dialog opens", async () => {
    fake.on("check_cli_installed", true);
    const user = userEvent.setup();
    render(<SourcesPanel />);
    for (let i = 0; i < 2; i++) {
      await user.click(within(await openMenu(user)).getByText("Pipe from terminal"));
      const dialog = await screen.findByRole("dialog");
      expect(within(dialog).getByText("Pipe from terminal")).toBeTruthy();
      await user.click(within(dialog).getByRole("button", { name: "Cancel" }));
      await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    }
    expect(fake.names()).toEqual(["check_cli_installed"]);
  });

  it("keeps the pipe dialog closed when the helper check fails, and asks again next time", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    fake.once("check_cli_installed", () => {
      throw "no";
    });
    fake.on("check_cli_installed", false);
    const user = userEvent.setup();
    render(<SourcesPanel />);
    await user.click(within(await openMenu(user)).getByText("Pipe from terminal"));
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    await user.click(within(await openMenu(user)).getByText("Pipe from terminal"));
    expect(await screen.findByRole("dialog")).toBeTruthy();
    expect(fake.names()).toEqual(["check_cli_installed", "check_cli_installed"]);
  });
});

describe("colour palette", () => {
  beforeEach(() => {
    addSource({ id: "a", name: "a.log" });
    addSource({ id: "b", name: "b.log" });
  });

  const palettes = () => screen.queryAllByRole("group", { name: "Source colors" });

  it("is open for one source at a time and toggles from its square", async () => {
    const user = userEvent.setup();
    render(<SourcesPanel />);
    await user.click(within(row("a")).getByTitle("Change color"));
    expect(within(row("a")).getByRole("group")).toBeTruthy();
    await user.click(within(row("b")).getByTitle("Change color"));
    expect(palettes()).toHaveLength(1);
    expect(within(row("b")).getByRole("group")).toBeTruthy();
    await user.click(within(row("b")).getByTitle("Change color"));
    expect(palettes()).toHaveLength(0);
  });

  it("scrolls the sidebar just far enough to show itself whole when it opens", async () => {
    const scrolled: { element: Element; options: unknown }[] = [];
    const spy = vi.spyOn(Element.prototype, "scrollIntoView").mockImplementation(function (this: Element, options) {
      scrolled.push({ element: this, options });
    });
    const user = userEvent.setup();
    render(<SourcesPanel />);
    await user.click(within(row("b")).getByTitle("Change color"));
    expect(scrolled).toEqual([{ element: palettes()[0], options: { block: "nearest", inline: "nearest" } }]);
    spy.mockRestore();
  });

  it("sets the chosen colour and closes; rings the current one", async () => {
    const user = userEvent.setup();
    render(<SourcesPanel />);
    await user.click(within(row("a")).getByTitle("Change color"));
    const swatches = within(palettes()[0]).getAllByRole("button");
    expect(swatches.map((s) => s.getAttribute("aria-label"))).toEqual([...SOURCE_COLORS]);
    expect(swatches[0].getAttribute("aria-pressed")).toBe("true");
    await user.click(swatches[7]);
    expect(useSourcesStore.getState().sourceColors.get("a")).toBe(SOURCE_COLORS[7]);
    expect(palettes()).toHaveLength(0);
  });

  it("closes on a press outside and keeps presses inside from reaching the sidebar", async () => {
    const onSidebarMouseDown = vi.fn();
    const user = userEvent.setup();
    render(
      <div onMouseDown={onSidebarMouseDown}>
        <SourcesPanel />
      </div>,
    );
    await user.click(within(row("a")).getByTitle("Change color"));
    fireEvent.mouseDown(palettes()[0]);
    expect(palettes()).toHaveLength(1);
    expect(onSidebarMouseDown).not.toHaveBeenCalled();
    fireEvent.mouseDown(document.body);
    expect(palettes()).toHaveLength(0);
  });
});

describe("Escape", () => {
  it.each([
    ["the add menu", () => screen.getByTitle("Add source"), () => screen.queryByRole("menu")],
    ["a palette", () => within(row("a")).getByTitle("Change color"), () => screen.queryByRole("group", { name: "Source colors" })],
  ])("closes %s and leaves the details panel to a later press", async (_what, opener, popup) => {
    addSource({ id: "a", name: "a.log" });
    const onPanelEscape = vi.fn();
    const { useEscapeKey } = await import("@/controls/useEscapeKey");
    function Panel() {
      useEscapeKey(true, onPanelEscape);
      return null;
    }
    const user = userEvent.setup();
    render(
      <>
        <SourcesPanel />
        <Panel />
      </>,
    );
    await user.click(opener());
    expect(popup()).not.toBeNull();
    await user.keyboard("{Escape}");
    expect(popup()).toBeNull();
    expect(onPanelEscape).not.toHaveBeenCalled();
    await user.keyboard("{Escape}");
    expect(onPanelEscape).toHaveBeenCalledTimes(1);
  });
});
