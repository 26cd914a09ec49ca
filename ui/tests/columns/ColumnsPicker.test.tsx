import { beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { ColumnsPicker, filterFields } from "@/components/columns/ColumnsPicker";
import { registerTableController, type TableController } from "@/bridge/viewBridge";
import { useColumnsStore } from "@/stores/columnsStore";
import { installFakeShell, settle, type FakeShell } from "../support/fakeShell";

let fake: FakeShell;

beforeEach(() => {
  useColumnsStore.setState({ availableFields: [], pinnedColumns: [] });
  fake = installFakeShell();
});

const button = () => screen.getByRole("button", { name: "Columns" });
const dropdown = () => screen.queryByTestId("columns-dropdown");
const fieldNames = () => within(dropdown() as HTMLElement).queryAllByRole("checkbox").map((c) => c.closest("label")?.textContent);

async function open() {
  await act(async () => {
    fireEvent.click(button());
    await settle();
  });
}

describe("filterFields", () => {
  it.each<[string, string[]]>([
    ["", ["userId", "request_id", "level"]],
    ["ID", ["userId", "request_id"]],
    ["lev", ["level"]],
    ["zzz", []],
  ])("filter %j keeps %j", (filter, kept) => {
    expect(filterFields(["userId", "request_id", "level"], filter)).toEqual(kept);
  });
});

describe("ColumnsPicker", () => {
  it("before any source: Loading…, then No columns found, and the next opening fetches again", async () => {
    let answer: (v: unknown) => void = () => {};
    fake.on("get_available_fields", []).once("get_available_fields", () => new Promise((r) => (answer = r)));
    render(<ColumnsPicker />);
    fireEvent.click(button());
    expect(within(dropdown() as HTMLElement).getByText("Loading…")).toBeTruthy();
    await act(async () => {
      answer([]);
      await settle();
    });
    expect(within(dropdown() as HTMLElement).getByText("No columns found")).toBeTruthy();
    fireEvent.click(button());
    expect(dropdown()).toBeNull();
    await open();
    expect(fake.names()).toEqual(["get_available_fields", "get_available_fields"]);
  });

  it("a failed fetch shows No columns found", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    fake.on("get_available_fields", () => {
      throw new Error("no view");
    });
    render(<ColumnsPicker />);
    await open();
    expect(within(dropdown() as HTMLElement).getByText("No columns found")).toBeTruthy();
  });

  it("does not refetch while fields are known", async () => {
    fake.on("get_available_fields", ["a", "b"]);
    render(<ColumnsPicker />);
    await open();
    fireEvent.click(button());
    await open();
    expect(fake.names()).toEqual(["get_available_fields"]);
    expect(fieldNames()).toEqual(["a", "b"]);
  });

  it.each([
    [8, false],
    [12, true],
  ])("with %i known fields the filter field is shown: %s", async (n, shown) => {
    useColumnsStore.setState({ availableFields: Array.from({ length: n }, (_, i) => `field${i}`) });
    render(<ColumnsPicker />);
    await open();
    const filter = screen.queryByPlaceholderText("Filter columns…");
    expect(filter !== null).toBe(shown);
    if (filter) expect(document.activeElement).toBe(filter);
  });

  it("filtering ignores case; closing forgets the filter", async () => {
    const fields = ["userId", "request_id", "level", "host", "pid", "a", "b", "c", "d", "e", "f", "g"];
    useColumnsStore.setState({ availableFields: fields });
    render(<ColumnsPicker />);
    await open();
    fireEvent.change(screen.getByPlaceholderText("Filter columns…"), { target: { value: "ID" } });
    expect(fieldNames()).toEqual(["userId", "request_id", "pid"]);
    fireEvent.change(screen.getByPlaceholderText("Filter columns…"), { target: { value: "nothing" } });
    expect(within(dropdown() as HTMLElement).getByText("No columns found")).toBeTruthy();
    fireEvent.pointerDown(document.body);
    expect(dropdown()).toBeNull();
    await open();
    expect((screen.getByPlaceholderText("Filter columns…") as HTMLInputElement).value).toBe("");
    expect(fieldNames()).toEqual(fields);
  });

  it("pins and unpins through the boxes, tells the table, and refuses a seventh", async () => {
    const refreshed: string[][] = [];
    const unregister = registerTableController({
      refreshPinnedColumnFields: (f: string[]) => refreshed.push(f),
    } as unknown as TableController);
    useColumnsStore.setState({ availableFields: ["a", "b", "c", "d", "e", "f", "g"] });
    render(<ColumnsPicker />);
    await open();
    const box = (name: string) =>
      within(dropdown() as HTMLElement)
        .getByText(name)
        .closest("label")
        ?.querySelector("[role='checkbox']") as HTMLElement;
    for (const name of ["a", "b", "c", "d", "e", "f", "g"]) fireEvent.click(box(name));
    expect(useColumnsStore.getState().pinnedColumns).toEqual(["a", "b", "c", "d", "e", "f"]);
    expect(box("g").getAttribute("aria-checked")).toBe("false");
    expect(box("a").getAttribute("aria-checked")).toBe("true");
    fireEvent.click(box("c"));
    expect(useColumnsStore.getState().pinnedColumns).toEqual(["a", "b", "d", "e", "f"]);
    expect(refreshed.at(-1)).toEqual(["a", "b", "d", "e", "f"]);
    unregister();
  });

  it("a click on a field's name toggles its box", async () => {
    useColumnsStore.setState({ availableFields: ["host"] });
    render(<ColumnsPicker />);
    await open();
    fireEvent.click(within(dropdown() as HTMLElement).getByText("host"));
    await waitFor(() => expect(useColumnsStore.getState().pinnedColumns).toEqual(["host"]));
  });

  it("Clear all unpins every column and hides the footer", async () => {
    useColumnsStore.setState({ availableFields: ["a", "b", "c"], pinnedColumns: ["c", "a"] });
    render(<ColumnsPicker />);
    await open();
    fireEvent.click(screen.getByRole("button", { name: "Clear all" }));
    expect(useColumnsStore.getState().pinnedColumns).toEqual([]);
    expect(screen.queryByRole("button", { name: "Clear all" })).toBeNull();
    expect(dropdown()).not.toBeNull();
  });

  it("a press inside the dropdown keeps it open", async () => {
    useColumnsStore.setState({ availableFields: ["a"] });
    render(<ColumnsPicker />);
    await open();
    fireEvent.pointerDown(within(dropdown() as HTMLElement).getByText("Columns"));
    expect(dropdown()).not.toBeNull();
  });
});
