import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useColumnsStore } from "@/stores/columnsStore";
import { registerTableController, type TableController } from "@/bridge/viewBridge";

const store = () => useColumnsStore.getState();
let refresh: ReturnType<typeof vi.fn>;
let unregister: () => void;

beforeEach(() => {
  useColumnsStore.setState({ availableFields: [], pinnedColumns: [], tabDefaults: [], defaultPinned: [] });
  refresh = vi.fn();
  const controller = { refreshPinnedColumnFields: refresh } as unknown as TableController;
  unregister = registerTableController(controller);
});
afterEach(() => unregister());

describe("setDefaultColumns", () => {
  it.each([
    { pinned: [], given: ["a", "b", "c"], result: ["a", "b", "c"], refreshed: true },
    // three pinned, five offered of which two are pinned already: the first three new ones
    { pinned: ["a", "b", "c"], given: ["b", "d", "c", "e", "f", "g"], result: ["a", "b", "c", "d", "e", "f"], refreshed: true },
    { pinned: ["a", "b"], given: ["a", "b"], result: ["a", "b"], refreshed: false },
    { pinned: ["a", "b", "c", "d", "e", "f"], given: ["g"], result: ["a", "b", "c", "d", "e", "f"], refreshed: false },
    { pinned: [], given: ["x", "x", "y"], result: ["x", "y"], refreshed: true },
    { pinned: [], given: [], result: [], refreshed: false },
  ])("$pinned + $given → $result", ({ pinned, given, result, refreshed }) => {
    useColumnsStore.setState({ pinnedColumns: pinned });
    store().setDefaultColumns(given);
    expect(store().pinnedColumns).toEqual(result);
    if (refreshed) expect(refresh).toHaveBeenCalledWith(result);
    else expect(refresh).not.toHaveBeenCalled();
  });
});

describe("setTabDefaultColumns", () => {
  it.each([
    { name: "first defaults", pinned: [], tabDefaults: [], defaultPinned: [], given: ["a", "b"], result: ["a", "b"], refreshed: true },
    { name: "the same defaults again", pinned: ["a"], tabDefaults: ["a", "b"], defaultPinned: ["a"], given: ["a", "b"], result: ["a"], refreshed: false },
    { name: "a default no longer given goes, the user's column stays", pinned: ["a", "u", "b"], tabDefaults: ["a", "b"], defaultPinned: ["a", "b"], given: ["b", "u"], result: ["u", "b"], refreshed: true },
    { name: "new defaults fill the free places only", pinned: ["u1", "u2", "u3", "u4", "u5"], tabDefaults: [], defaultPinned: [], given: ["a", "b"], result: ["u1", "u2", "u3", "u4", "u5", "a"], refreshed: true },
    { name: "a field given twice is pinned once", pinned: [], tabDefaults: [], defaultPinned: [], given: ["a", "a"], result: ["a"], refreshed: true },
  ])("$name", ({ pinned, tabDefaults, defaultPinned, given, result, refreshed }) => {
    useColumnsStore.setState({ pinnedColumns: pinned, tabDefaults, defaultPinned });
    store().setTabDefaultColumns(given);
    expect(store().pinnedColumns).toEqual(result);
    if (refreshed) expect(refresh).toHaveBeenCalledWith(result);
    else expect(refresh).not.toHaveBeenCalled();
  });
});

it("refuses a seventh column and a name twice", () => {
  useColumnsStore.setState({ pinnedColumns: ["a", "b", "c", "d", "e", "f"] });
  store().addColumn("g");
  store().addColumn("a");
  expect(store().pinnedColumns).toHaveLength(6);
  expect(refresh).not.toHaveBeenCalled();
});

it("tells the table before readers see the change", () => {
  refresh.mockImplementation(() => expect(store().pinnedColumns).toEqual([]));
  store().addColumn("userId");
  expect(refresh).toHaveBeenCalledWith(["userId"]);
  expect(store().pinnedColumns).toEqual(["userId"]);
});

it("clearColumns empties both lists after telling the table", () => {
  useColumnsStore.setState({ pinnedColumns: ["a"], availableFields: ["a", "b"] });
  store().clearColumns();
  expect(refresh).toHaveBeenCalledWith([]);
  expect(store()).toMatchObject({ pinnedColumns: [], availableFields: [] });
});
