import { describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { EditorView } from "@codemirror/view";
import { completionStatus, currentCompletions, startCompletion } from "@codemirror/autocomplete";
import { QueryEditor, QUERY_PLACEHOLDER, type QueryEditorProps } from "@/components/query/QueryEditor";
import { parseQuery } from "@/query/parseQuery";

function setup(props: Partial<QueryEditorProps> = {}) {
  const handlers = { onChange: vi.fn(), onGoNext: vi.fn(), onGoPrev: vi.fn() };
  const all = { value: "", ...handlers, ...props };
  const result = render(<QueryEditor {...all} />);
  const content = result.container.querySelector(".cm-content") as HTMLElement;
  const view = EditorView.findFromDOM(content)!;
  const rerender = (next: Partial<QueryEditorProps>) => result.rerender(<QueryEditor {...all} {...next} />);
  return { ...handlers, view, content, rerender, container: result.container };
}

const key = (target: HTMLElement, init: KeyboardEventInit) =>
  act(() => {
    target.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }));
  });

const type = (view: EditorView, text: string) =>
  act(() => {
    view.dispatch({ ...view.state.replaceSelection(text), userEvent: "input.type" });
  });

describe("QueryEditor", () => {
  it("teaches by its placeholder a query that finds a word in the message, not one equal to it", () => {
    const example = QUERY_PLACEHOLDER.split("e.g. ")[1];
    expect(example).toBe("level=error AND message:timeout");
    const parsed = parseQuery(example);
    expect(parsed.ok && parsed.ast.type === "and" && parsed.ast.children[1]).toEqual({
      type: "fieldMatch",
      field: "message",
      op: "contains",
      value: "timeout",
    });
  });

  it("shows the placeholder while empty and the clear button only while there is text", () => {
    const { view, rerender, onChange } = setup();
    expect(screen.getByText(QUERY_PLACEHOLDER)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Clear search" })).toBeNull();

    type(view, "l");
    expect(onChange).toHaveBeenLastCalledWith("l");
    rerender({ value: "l" });
    expect(screen.queryByText(QUERY_PLACEHOLDER)).toBeNull();
    const clear = screen.getByRole("button", { name: "Clear search" });
    expect(clear.tabIndex).toBe(-1);

    fireEvent.mouseDown(clear);
    expect(onChange).toHaveBeenLastCalledWith("");
    rerender({ value: "" });
    expect(view.state.doc.toString()).toBe("");
    expect(screen.queryByRole("button", { name: "Clear search" })).toBeNull();
  });

  it("follows a value from outside without reporting it as an edit", () => {
    const { view, rerender, onChange } = setup({ value: "a" });
    expect(view.state.doc.toString()).toBe("a");
    rerender({ value: "level=error" });
    expect(view.state.doc.toString()).toBe("level=error");
    expect(onChange).not.toHaveBeenCalled();
  });

  it("turns line breaks of an edit into blanks and reports the cleaned text", () => {
    const { view, onChange } = setup();
    type(view, "a\nb\r\nc");
    expect(view.state.doc.toString()).toBe("a b c");
    expect(view.state.doc.lines).toBe(1);
    expect(onChange).toHaveBeenCalledTimes(1);
    expect(onChange).toHaveBeenLastCalledWith("a b c");
  });

  it("pastes several lines as one trimmed line over the selection", () => {
    const { view, content, onChange } = setup({ value: "x=SEL" });
    act(() => view.dispatch({ selection: { anchor: 2, head: 5 } }));
    const paste = new Event("paste", { bubbles: true, cancelable: true });
    Object.defineProperty(paste, "clipboardData", { value: { getData: () => "\n one\ntwo\nthree \n" } });
    act(() => {
      content.dispatchEvent(paste);
    });
    expect(paste.defaultPrevented).toBe(true);
    expect(view.state.doc.toString()).toBe("x=one two three");
    expect(onChange).toHaveBeenLastCalledWith("x=one two three");
  });

  it.each<[string, KeyboardEventInit, "onGoNext" | "onGoPrev"]>([
    ["Enter", { key: "Enter" }, "onGoNext"],
    ["Shift+Enter", { key: "Enter", shiftKey: true }, "onGoPrev"],
  ])("%s steps through matches and inserts nothing", (_name, init, handler) => {
    const spies = setup({ value: "abc" });
    key(spies.content, init);
    expect(spies[handler]).toHaveBeenCalledTimes(1);
    expect(spies[handler === "onGoNext" ? "onGoPrev" : "onGoNext"]).not.toHaveBeenCalled();
    expect(spies.view.state.doc.toString()).toBe("abc");
    expect(spies.onChange).not.toHaveBeenCalled();
  });

  it("with the completion list open, Enter accepts the option instead of moving", async () => {
    const { view, content, container, onGoNext, onChange } = setup();
    act(() => view.focus());
    type(view, "le");
    act(() => {
      startCompletion(view);
    });
    await waitFor(() => expect(completionStatus(view.state)).toBe("active"));
    // The list lives in the document body so that the toolbar cannot clip it.
    await waitFor(() => expect(document.body.querySelector(".cm-tooltip-autocomplete li")).not.toBeNull());
    const list = document.body.querySelector(".cm-tooltip-autocomplete") as HTMLElement;
    expect(container.contains(list)).toBe(false);
    expect(list.textContent).toBe("level");
    expect(list.querySelector("svg")).not.toBeNull();
    // The widget ignores Enter for a moment after the list opens, so that a fast typist's Enter is not taken.
    const now = Date.now();
    vi.spyOn(Date, "now").mockReturnValue(now + 1000);
    key(content, { key: "Enter" });
    expect(view.state.doc.toString()).toBe("level=");
    expect(onChange).toHaveBeenLastCalledWith("level=");
    expect(onGoNext).not.toHaveBeenCalled();
    // The level values follow the chosen field without another request.
    await waitFor(() => expect(currentCompletions(view.state).map((c) => c.label)).toContain("unknown"));
  });

  it("offers a new list of known fields once it changes", async () => {
    const { view, rerender } = setup({ knownFields: ["host"] });
    const offered = async () => {
      act(() => {
        startCompletion(view);
      });
      await waitFor(() => expect(completionStatus(view.state)).toBe("active"));
      return currentCompletions(view.state).map((c) => c.label);
    };
    expect(await offered()).toEqual(["host", "level", "message", "source", "NOT"]);
    rerender({ knownFields: ["pid", "level"] });
    expect(await offered()).toEqual(["pid", "level", "message", "source", "NOT"]);
  });

  it("colours tokens and shows the error box with the message alone", () => {
    const { container, rerender } = setup({ value: "level=error AND 'x" });
    const styled = (cls: string) => [...container.querySelectorAll(`.${cls}`)].map((el) => el.textContent);
    expect(styled("cm-query-field")).toEqual(["level"]);
    expect(styled("cm-query-keyword")).toEqual(["AND"]);
    expect(styled("cm-query-error")).toEqual(["'"]);
    expect(screen.queryByRole("alert")).toBeNull();

    rerender({ value: "level=", error: 'Expected value after "level="' });
    expect(screen.getByRole("alert").textContent).toBe('Expected value after "level="');
    rerender({ value: "level=e", error: null });
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
