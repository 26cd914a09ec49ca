import { beforeEach, expect, it } from "vitest";
import { SOURCE_COLORS, useSourcesStore, type SourceRecord } from "@/stores/sourcesStore";

const store = () => useSourcesStore.getState();
const record = (id: string): SourceRecord => ({ id, name: id, sourceType: "file", status: "loading", entryCount: 0 });

beforeEach(() => {
  useSourcesStore.setState({ sources: new Map(), sourceColors: new Map(), colorIndex: 0 });
});

it("gives the eleventh source the first colour again", () => {
  for (let i = 1; i <= 11; i++) store().addSource(record(`s${i}`));
  expect(store().sourceColors.get("s1")).toBe("#6366f1");
  expect(store().sourceColors.get("s10")).toBe("#a855f7");
  expect(store().sourceColors.get("s11")).toBe("#6366f1");
});

it("does not hand a removed source's colour out again", () => {
  ["a", "b", "c"].forEach((id) => store().addSource(record(id)));
  store().removeSource("b");
  store().addSource(record("d"));
  expect(store().sourceColors.get("d")).toBe(SOURCE_COLORS[3]);
  expect(store().sourceColors.has("b")).toBe(false);
  expect([...store().sources.keys()]).toEqual(["a", "c", "d"]);
});

it("ignores updates for an unknown id", () => {
  store().addSource(record("a"));
  const before = store().sources;
  store().updateSourceStatus("zzz", "active");
  store().updateEntryCount("zzz", 5);
  store().updateSourceFormat("zzz", "json_generic");
  store().updateSourceConfig("zzz", "n", { name: "n", command: "c" });
  expect(store().sources).toBe(before);
});

it("replaces or removes the progress with each status update and keeps the position", () => {
  ["a", "b"].forEach((id) => store().addSource(record(id)));
  store().updateSourceStatus("a", "loading", 0.4);
  expect(store().sources.get("a")?.progress).toBe(0.4);
  store().updateSourceStatus("a", "active");
  expect(store().sources.get("a")).not.toHaveProperty("progress");
  expect([...store().sources.keys()]).toEqual(["a", "b"]);
});

it("sets many entry counts in one update, keeping the records whose count stays and the order", () => {
  ["a", "b", "c"].forEach((id) => store().addSource(record(id)));
  store().updateEntryCount("b", 4);
  const before = store().sources;
  let updates = 0;
  const unsubscribe = useSourcesStore.subscribe(() => updates++);
  store().updateEntryCounts([
    ["c", 9],
    ["zzz", 1],
    ["b", 4],
    ["a", 2],
  ]);
  unsubscribe();
  expect(updates).toBe(1);
  expect([...store().sources.values()].map((r) => [r.id, r.entryCount])).toEqual([
    ["a", 2],
    ["b", 4],
    ["c", 9],
  ]);
  expect(store().sources.get("b")).toBe(before.get("b"));
  // Counts that are all as they were change nothing.
  const now = store().sources;
  store().updateEntryCounts([
    ["a", 2],
    ["c", 9],
  ]);
  expect(store().sources).toBe(now);
});
