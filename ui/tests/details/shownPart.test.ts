import { describe, expect, it } from "vitest";
import { SHOWN_BYTES, shownPart } from "@/components/details/shownPart";

const utf8 = (text: string) => new TextEncoder().encode(text).length;

describe("shownPart", () => {
  it.each([
    ["a short text", "abc", 0, "abc", 0],
    ["a short text the back end cut", "abc", 7, "abc", 7],
    ["ASCII just at the bound", "a".repeat(10), 0, "a".repeat(10), 0],
    ["ASCII over the bound", "a".repeat(25), 0, "a".repeat(10), 15],
    ["ASCII over the bound, cut by the back end too", "a".repeat(25), 100, "a".repeat(10), 115],
    ["two-byte characters", "é".repeat(8), 0, "é".repeat(5), 6],
    ["a three-byte character across the bound", "aaaaaaaa€b", 0, "aaaaaaaa", 4],
    ["a surrogate pair across the bound", "aaaaaaaa😀b", 0, "aaaaaaaa", 5],
    ["a surrogate pair just inside the bound", "aaaaaa😀bc", 0, "aaaaaa😀", 2],
  ])("%s", (_what, text, omitted, shown, left) => {
    expect(shownPart(text, omitted, 10)).toEqual({ text: shown, omittedBytes: left });
  });

  it("keeps SHOWN_BYTES of a megabyte and counts the rest in bytes of the whole text", () => {
    const text = "ü".repeat(600_000);
    const part = shownPart(text);
    expect(utf8(part.text)).toBe(SHOWN_BYTES);
    expect(part.omittedBytes).toBe(utf8(text) - SHOWN_BYTES);
  });
});
