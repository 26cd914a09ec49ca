import { beforeEach, describe, expect, it } from "vitest";
import {
  clearHighlightCaches,
  highlightRanges,
  highlightTermsFor,
  MAX_HIGHLIGHTS_PER_TEXT,
} from "@/query/highlightRanges";

// The marked pieces of the text, in order.
function marked(text: string, query: string): string[] {
  return highlightRanges(text, query).map((r) => text.slice(r.start, r.end));
}

beforeEach(() => clearHighlightCaches());

describe("highlightRanges", () => {
  it.each([
    ["a word in any case, with a level match beside it", "Timeout then TIMEOUT", "level=error AND timeout", ["Timeout", "TIMEOUT"]],
    ["nothing under NOT", "error timeout", "NOT timeout", []],
    ["the positive side of a NOT query", "error timeout", "error AND NOT timeout", ["error"]],
    ["nothing under NOT, even inside a group", "a b", "NOT (a OR b)", []],
    ["a message field's value with any operator", "a connection timeout", 'message:"connection timeout"', ["connection timeout"]],
    ["msg and text fields, field name in any case", "x y", "MSG=x OR Text!=y", ["x", "y"]],
    ["no other field", "error here", "level=error", []],
    ["an unparsable query", "a b", "a b", []],
    ["an empty query", "abc", "", []],
    ["an empty quoted phrase", "abc", '""', []],
    ["non-overlapping text occurrences", "aaaa", "aa", ["aaaa"]],
    ["touching and overlapping terms merged", "abcdef", "abc OR cd OR def", ["abcdef"]],
    ["a regex without flags case-insensitively", "Err err", "/err/", ["Err", "err"]],
    ["a regex with flags as given", "Err err", "/err/m", ["err"]],
    ["a /x/g regex", "x1 x2 X3", "/x/g", ["x", "x"]],
    ["a sticky regex everywhere", "ab ab", "/ab/y", ["ab", "ab"]],
    ["a /x/gi regex", "x X", "/x/gi", ["x", "X"]],
    ["an empty match as one character", "ab", "/b*/", ["ab"]],
    ["a regex and a word together", "id=12345 ok", "/\\d{5}/ OR ok", ["12345", "ok"]],
  ])("marks %s", (_name, text, query, expected) => {
    expect(marked(text, query)).toEqual(expected);
  });

  it("gives offsets into the original text when lower-casing changes a character's length", () => {
    const text = "İx error";
    expect(marked(text, "error")).toEqual(["error"]);
  });

  it("caps the matches of a pattern that matches everywhere", () => {
    const text = "a".repeat(50_000);
    const ranges = highlightRanges(text, "/(?:)/");
    expect(ranges).toHaveLength(1);
    expect(ranges[0]).toEqual({ start: 0, end: MAX_HIGHLIGHTS_PER_TEXT });
  });

  it("caps separate matches per text across terms", () => {
    const text = "a ".repeat(5_000);
    const ranges = highlightRanges(text, "a OR /a/");
    expect(ranges).toHaveLength(MAX_HIGHLIGHTS_PER_TEXT);
  });

  it("collects no terms for NOT parts and a regex per positive regex node", () => {
    const terms = highlightTermsFor("NOT x OR /y/gi OR z");
    expect(terms.map((t) => (t.kind === "text" ? t.value : `${t.regex.source}/${t.regex.flags}`))).toEqual([
      "y/gi",
      "z",
    ]);
  });
});
