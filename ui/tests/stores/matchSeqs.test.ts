import { describe, expect, it } from "vitest";
import { MatchSeqs } from "@/stores/matchSeqs";

const range = (from: number, n: number) => Array.from({ length: n }, (_, i) => from + i);

describe("MatchSeqs", () => {
  it("keeps every batch in order across the doublings of its storage", () => {
    const list = new MatchSeqs();
    list.append(range(0, 1024));
    expect(list.capacity).toBe(1024);
    list.append([1024]);
    expect(list.capacity).toBe(2048);
    // One batch larger than a doubling goes straight to the power of two that holds it.
    list.append(range(1025, 7000));
    expect([list.length, list.capacity]).toEqual([8025, 8192]);
    expect([...list]).toEqual(range(0, 8025));
  });

  it("holds sequence numbers beyond 32 bits", () => {
    const big = 2 ** 40 + 3;
    expect(MatchSeqs.from([big, 7]).at(0)).toBe(big);
  });

  // A window reads as the same slice of a plain array would.
  it.each([
    ["inside", 2, 5],
    ["past the end", 4, 99],
    ["from the end", -3, 6],
    ["empty", 5, 5],
    ["reversed", 4, 2],
    ["beyond the list", 8, 10],
  ])("reads a window %s", (_, start, end) => {
    const seqs = range(10, 6);
    expect(MatchSeqs.from(seqs).slice(start, end)).toEqual(seqs.slice(start, end));
  });

  it("reads one position, from the end when negative, nothing outside the list", () => {
    const list = MatchSeqs.from([5, 6, 7]);
    expect([list.at(0), list.at(2), list.at(-1), list.at(3), list.at(-4)]).toEqual([5, 7, 7, undefined, undefined]);
  });

  it("gives its storage back when released and can grow again", () => {
    const list = MatchSeqs.from(range(0, 5000));
    list.release();
    expect([list.length, list.capacity, [...list], list.at(0), list.slice(0, 10)]).toEqual([0, 0, [], undefined, []]);
    list.append([9]);
    expect([...list]).toEqual([9]);
  });
});
