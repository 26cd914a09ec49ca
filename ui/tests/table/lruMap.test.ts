import { describe, expect, it } from "vitest";
import { LruMap } from "@/controls/lruMap";

describe("LruMap", () => {
  it("forgets the least recently used key beyond its capacity; a read counts as a use, a peek does not", () => {
    const map = new LruMap<number, string>(2);
    map.set(1, "a").set(2, "b");
    map.get(1);
    map.set(3, "c");
    expect([...map.keys()]).toEqual([1, 3]);
    map.peek(1);
    map.set(4, "d");
    expect([...map.keys()]).toEqual([3, 4]);
  });
});
