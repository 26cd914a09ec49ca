import { describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import { useWindowDrag } from "@/controls/useWindowDrag";
import { Checkbox } from "@/controls/Checkbox";
import { installFakeShell, settle } from "../support/fakeShell";

function DragZone() {
  const drag = useWindowDrag();
  return (
    <div data-testid="zone" onMouseDown={drag.onMouseDown}>
      <span data-testid="plain">empty</span>
      <button>
        <span data-testid="in-button">b</span>
      </button>
      <input data-testid="input" />
      <a href="#x" data-testid="link">l</a>
      <select data-testid="select" />
      <textarea data-testid="textarea" />
      <label>
        <span data-testid="label-text">Error</span>
      </label>
      <Checkbox checked={false} data-testid="checkbox" />
      <div role="dialog">
        <span data-testid="in-dialog">d</span>
      </div>
    </div>
  );
}

const DRAG = "plugin:window|start_dragging";

describe("useWindowDrag", () => {
  it("moves the window from a primary press on an empty part of the zone", async () => {
    const fake = installFakeShell();
    render(<DragZone />);
    fireEvent.mouseDown(screen.getByTestId("plain"), { button: 0 });
    await settle();
    expect(fake.names()).toEqual([DRAG]);
  });

  it("ignores the secondary button", async () => {
    const fake = installFakeShell();
    render(<DragZone />);
    fireEvent.mouseDown(screen.getByTestId("plain"), { button: 2 });
    await settle();
    expect(fake.names()).toEqual([]);
  });

  it.each(["in-button", "input", "link", "select", "textarea", "label-text", "checkbox", "in-dialog"])(
    "never drags from %s",
    async (testId) => {
      const fake = installFakeShell();
      render(<DragZone />);
      fireEvent.mouseDown(screen.getByTestId(testId), { button: 0 });
      await settle();
      expect(fake.names()).toEqual([]);
    },
  );

  it("writes a failed drag to the console", async () => {
    const fake = installFakeShell().on(DRAG, () => {
      throw "not allowed";
    });
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    render(<DragZone />);
    fireEvent.mouseDown(screen.getByTestId("plain"), { button: 0 });
    await settle();
    expect(fake.names()).toEqual([DRAG]);
    expect(String(error.mock.calls[0]?.[0])).toMatch(/^Failed to/);
  });
});

function NestedZones() {
  const outer = useWindowDrag();
  const inner = useWindowDrag();
  return (
    <div onMouseDown={outer.onMouseDown}>
      <div onMouseDown={inner.onMouseDown}>
        <span data-testid="header">Sources</span>
      </div>
    </div>
  );
}

describe("nested drag zones", () => {
  it("start one drag for one press", async () => {
    const fake = installFakeShell();
    render(<NestedZones />);
    fireEvent.mouseDown(screen.getByTestId("header"), { button: 0 });
    await settle();
    expect(fake.names()).toEqual([DRAG]);
    fireEvent.mouseDown(screen.getByTestId("header"), { button: 0 });
    await settle();
    expect(fake.names()).toEqual([DRAG, DRAG]);
  });
});
