import { describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import { AppShell } from "@/components/shell/AppShell";
import { installFakeShell, settle } from "../support/fakeShell";
import { setTabs } from "./tabsFixture";

vi.mock("@/components/table/LogTable", () => ({ LogTable: () => null }));
vi.mock("@/components/sources/SourcesPanel", () => ({ SourcesPanel: () => null }));
// The update check at mount is not the title bar's concern.
vi.mock("@/components/update/useUpdateChecker", () => ({
  useUpdateChecker: () => ({ pending: null, updating: false, error: null, installUpdate: async () => {} }),
}));

const DRAG = "plugin:window|start_dragging";

const targets: [string, () => Element][] = [
  ["the tabs block's left padding", () => screen.getByTestId("title-bar-tabs")],
  ["a tab", () => screen.getByText("Tab 2")],
  ["the New tab button", () => screen.getByRole("button", { name: "New tab" })],
  ["the buttons block", () => screen.getByTestId("title-bar-buttons")],
  ["the Send feedback button", () => screen.getByRole("button", { name: "Send feedback" })],
  ["the Settings icon", () => screen.getByRole("button", { name: "Settings" }).querySelector("svg")!],
];

describe("title bar", () => {
  it.each([
    ["the empty middle", () => screen.getByTestId("title-bar-spacer")],
    ["the bar itself", () => screen.getByTestId("title-bar")],
  ])("a primary press on %s moves the window", async (_, target) => {
    setTabs(["Tab 1", "Tab 2"]);
    const fake = installFakeShell();
    render(<AppShell />);
    fireEvent.mouseDown(target(), { button: 0 });
    await settle();
    expect(fake.names()).toEqual([DRAG]);
  });

  it.each(targets)("a press on %s does not move the window", async (_, target) => {
    setTabs(["Tab 1", "Tab 2"]);
    const fake = installFakeShell();
    render(<AppShell />);
    fireEvent.mouseDown(target(), { button: 0 });
    await settle();
    expect(fake.names()).toEqual([]);
  });

  it("a secondary press on the empty middle does not move the window", async () => {
    setTabs(["Tab 1"]);
    const fake = installFakeShell();
    render(<AppShell />);
    fireEvent.mouseDown(screen.getByTestId("title-bar-spacer"), { button: 2 });
    await settle();
    expect(fake.names()).toEqual([]);
  });
});
