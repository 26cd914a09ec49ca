import { describe, expect, it } from "vitest";
import { GROWTH_STEP, listedCount, STEPLESS_COUNT } from "@/components/search/listedCount";

describe("listedCount", () => {
  const long = STEPLESS_COUNT * 4;
  it.each([
    ["a short list follows every batch", 100, 600, true, 600],
    ["a long list waits while it grows less than a step", long, long * GROWTH_STEP - 1, true, long],
    ["a long list moves on once it grows by a step", long, long * GROWTH_STEP, true, long * GROWTH_STEP],
    ["the first layout of a long list is at once", 0, long, true, long],
    ["an ended search shows every match", long, long + 1, false, long + 1],
    ["a cleared list is laid out empty at once", long, 0, true, 0],
  ])("%s", (_, listed, matches, growing, expected) => {
    expect(listedCount(listed, matches, growing)).toBe(expected);
  });

  it("lays a growing search out a few times, not once per batch", () => {
    let listed = 0;
    let layouts = 0;
    for (let matches = 500; matches <= 3_200_000; matches += 500) {
      const next = listedCount(listed, matches, true);
      if (next !== listed) layouts++;
      listed = next;
    }
    expect(layouts).toBeLessThan(STEPLESS_COUNT / 500 + 40);
    expect(listedCount(listed, 3_200_000, false)).toBe(3_200_000);
  });
});
