import { describe, expect, it } from "vitest";
import { RowSizes } from "@/components/table/rowSizes";

// Rows 32 px high, except row 3 (80 px) and row 10 (0 px, collapsed).
function sizes(): RowSizes {
  const s = new RowSizes(32);
  s.set(10, 0);
  s.set(3, 80);
  return s;
}

describe("RowSizes", () => {
  it.each([
    // [row, its start]
    [0, 0],
    [3, 96],
    [4, 176],
    [10, 368],
    [11, 368],
    [5_000_000, 5_000_000 * 32 + 48 - 32],
  ])("row %i starts at %i", (row, start) => {
    expect(sizes().start(row)).toBe(start);
  });

  it.each([
    // [offset, count, the row there]
    [0, 20, 0],
    [95, 20, 2],
    [96, 20, 3],
    [175, 20, 3],
    [176, 20, 4],
    // The collapsed row has no height: the row after it is at its offset.
    [368, 20, 11],
    [400, 20, 12],
    // Past the end, and before the start.
    [1_000_000, 20, 19],
    [-5, 20, 0],
  ])("the row at offset %i of %i rows is %i", (offset, count, row) => {
    expect(sizes().indexAt(offset, count)).toBe(row);
  });

  it("keeps only the rows of another height, and forgets the rows cut off", () => {
    const s = sizes();
    expect(s.total(20)).toBe(20 * 32 + 48 - 32);
    s.set(3, 32);
    expect([s.kept, s.sizeOf(3), s.start(11)]).toEqual([1, 32, 320]);
    s.set(7, 32);
    expect(s.kept).toBe(1);
    s.truncate(10);
    expect([s.kept, s.sizeOf(10), s.total(20)]).toEqual([0, 32, 640]);
  });
});
