import { describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import { Sidebar } from "@/components/sidebar/Sidebar";
import { installFakeShell, settle } from "../support/fakeShell";

vi.mock("@/components/sources/SourcesPanel", () => ({
  SourcesPanel: () => (
    <label>
      <span data-testid="source-name">app.log</span>
      <input type="checkbox" />
    </label>
  ),
}));

const sidebar = () => screen.getByTestId("sidebar");
const handle = () => screen.getByTestId("sidebar-resize-handle");

function dragHandle(dx: number) {
  fireEvent.mouseDown(handle(), { button: 0, clientX: 300 });
  fireEvent.mouseMove(document, { clientX: 300 + dx });
  fireEvent.mouseUp(document, { clientX: 300 + dx });
}

describe("Sidebar", () => {
  it.each([
    ["nothing", null, 208],
    ["an empty text", "", 208],
    ["text that is not a number", "wide", 208],
    ["a stored width", "320", 320],
    ["a width outside the drag limits, as read", "640", 640],
  ])("starts from %s", (_, stored, width) => {
    if (stored !== null) localStorage.setItem("sidebar-width", stored);
    render(<Sidebar />);
    expect(sidebar().style.width).toBe(`${width}px`);
  });

  it.each([
    [400, 500],
    [-100, 150],
    [40, 248],
  ])("dragging the handle by %i px gives %i px and stores it", (dx, width) => {
    installFakeShell();
    render(<Sidebar />);
    dragHandle(dx);
    expect(sidebar().style.width).toBe(`${width}px`);
    expect(localStorage.getItem("sidebar-width")).toBe(String(width));
  });

  it("stops following the pointer once the button is released", () => {
    installFakeShell();
    render(<Sidebar />);
    dragHandle(20);
    fireEvent.mouseMove(document, { clientX: 600 });
    expect(sidebar().style.width).toBe("228px");
  });

  it("scrolls its panels vertically only, in a box that leaves the resize handle at full height outside it", () => {
    render(<Sidebar />);
    const box = screen.getByTestId("sidebar-scroll");
    for (const panel of [screen.getByTestId("source-name"), screen.getByRole("region", { name: "Date range" })]) {
      expect(box.contains(panel)).toBe(true);
    }
    expect(box.contains(handle())).toBe(false);
    expect(handle().parentElement).toBe(sidebar());
    expect(box.style.overflowX).toBe("hidden");
    expect(box.style.overflowY).toBe("auto");
  });

  it.each([
    ["the resize handle", () => handle(), []],
    ["a label in the sources", () => screen.getByTestId("source-name"), []],
    ["the sidebar's background", () => sidebar(), ["plugin:window|start_dragging"]],
  ])("a press on %s moves the window only from the background", async (_, target, expected) => {
    const fake = installFakeShell();
    render(<Sidebar />);
    fireEvent.mouseDown(target(), { button: 0, clientX: 10 });
    await settle();
    expect(fake.names()).toEqual(expected);
  });
});
