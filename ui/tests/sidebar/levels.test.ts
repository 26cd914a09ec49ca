import { describe, expect, it } from "vitest";
import type { LogLevel } from "@/bridge/types";
import { bucket } from "../support/buckets";
import { levelCounts } from "@/components/sidebar/levelCounts";
import { selectAllState, toggleAllLevels, toggleLevel } from "@/components/sidebar/levelSelection";
import { ALL_LEVELS } from "@/stores/logViewStore";

describe("levelCounts", () => {
  it("sums every level over the buckets", () => {
    const counts = levelCounts([
      bucket(0, { trace: 1, debug: 2, info: 3, warn: 4, error: 5, fatal: 6, unknown: 7 }),
      bucket(1000, { info: 10, unknown: 1 }),
      bucket(2000, {}),
    ]);
    expect(counts).toEqual({ Trace: 1, Debug: 2, Info: 13, Warn: 4, Error: 5, Fatal: 6, Unknown: 8 });
  });

  it("is 0 for every level without buckets", () => {
    expect(Object.values(levelCounts([]))).toEqual(ALL_LEVELS.map(() => 0));
  });
});

const WITHOUT_DEBUG = ALL_LEVELS.filter((l) => l !== "Debug");

describe("level selection", () => {
  it.each<[string, LogLevel[], string, LogLevel[]]>([
    ["all seven", [...ALL_LEVELS], "checked", []],
    ["six", WITHOUT_DEBUG, "indeterminate", [...ALL_LEVELS]],
    ["one", ["Error"], "indeterminate", [...ALL_LEVELS]],
    ["none", [], "empty", [...ALL_LEVELS]],
  ])("with %s levels the select-all box is %s and its click gives the next set", (_, set, state, next) => {
    expect(selectAllState(new Set(set))).toBe(state);
    expect(toggleAllLevels(new Set(set))).toEqual(next);
  });

  it.each<[LogLevel[], LogLevel, LogLevel[]]>([
    [[...ALL_LEVELS], "Debug", WITHOUT_DEBUG],
    [WITHOUT_DEBUG, "Debug", [...ALL_LEVELS]],
    [["Fatal"], "Trace", ["Trace", "Fatal"]],
    [["Error"], "Error", []],
  ])("toggling in %j the level %s gives %j, in level order", (set, level, next) => {
    expect(toggleLevel(new Set(set), level)).toEqual(next);
  });
});
