import { describe, expect, it } from "vitest";
import { render } from "@testing-library/react";
import type { DisplayEntry } from "@/bridge/types";
import { AnsiText } from "@/components/table/AnsiText";
import { LogRow } from "@/components/table/LogRow";
import { splitByRanges } from "@/components/table/highlightSegments";
import { clearHighlightCaches, highlightRanges } from "@/query/highlightRanges";
import styles from "@/components/table/rows.module.css";

const marks = (container: HTMLElement) => [...container.querySelectorAll("mark")].map((m) => m.textContent);

describe("splitByRanges", () => {
  const seg = (text: string) => ({ text });
  it.each<[string, string[], [number, number][], string[][]]>([
    ["no ranges", ["abc"], [], [["abc"]]],
    ["a range inside one segment", ["abcdef"], [[1, 3]], [["a", "[bc]", "def"]]],
    ["a range across two segments", ["abc", "def"], [[2, 4]], [["ab", "[c]"], ["[d]", "ef"]]],
    ["a range over a whole middle segment", ["ab", "cd", "ef"], [[1, 5]], [["a", "[b]"], ["[cd]"], ["[e]", "f"]]],
    ["two ranges in one segment", ["abcdef"], [[0, 1], [4, 6]], [["[a]", "bcd", "[ef]"]]],
    ["a range ending at a segment edge", ["abc", "def"], [[1, 3], [3, 4]], [["a", "[bc]"], ["[d]", "ef"]]],
  ])("%s", (_, texts, ranges, expected) => {
    const pieces = splitByRanges(texts.map(seg), ranges.map(([start, end]) => ({ start, end })));
    expect(pieces.map((p) => p.map((x) => (x.marked ? `[${x.text}]` : x.text)))).toEqual(expected);
  });
});

describe("AnsiText highlights", () => {
  it.each<[string, string, string, (string | null)[]]>([
    ["a word beside a field match, in any case", "level=error and timeout", "Timeout after TIMEOUT", ["Timeout", "TIMEOUT"]],
    ["nothing under NOT", "not timeout", "a timeout", []],
    ["a regex written with g", "/o+/g", "foo boo", ["oo", "oo"]],
    ["the value of a message field match", 'message:"foo bar"', "the foo bar here", ["foo bar"]],
    ["nothing for an unparsable query", "(((", "(((", []],
    ["nothing for an empty query", "", "anything", []],
  ])("marks %s", (_, query, text, expected) => {
    const { container } = render(<AnsiText text={text} query={query} />);
    expect(marks(container)).toEqual(expected);
    expect(container.textContent).toBe(text);
  });

  it("marks across colour runs, in plain-text offsets, and inside links", () => {
    const { container } = render(
      <AnsiText text={"\x1b[31mfail\x1b[0mure at https://host/failure"} query="failure" linkClassName="lnk" />,
    );
    expect(container.textContent).toBe("failure at https://host/failure");
    expect(marks(container)).toEqual(["fail", "ure", "failure"]);
    expect(container.querySelector("span[style] mark")?.textContent).toBe("fail");
    expect(container.querySelector("a mark")?.textContent).toBe("failure");
    expect(container.querySelector("a")?.getAttribute("href")).toBe("https://host/failure");
  });

  it("uses the given class for its marks", () => {
    const { container } = render(<AnsiText text="one two" query="two" activeClass="strong" />);
    expect(container.querySelector("mark")?.className).toBe("strong");
  });
});

describe("LogRow highlights", () => {
  const entry: DisplayEntry = { seq: 1, timestampMs: 0, level: "Info", message: "disk full", sourceId: "s" };
  it.each([
    [false, styles.highlight],
    [true, styles.highlightActive],
  ])("an active match %s marks with its class", (active, cls) => {
    const { container } = render(
      <LogRow entry={entry} onSelect={() => {}} highlightQuery="full" isActiveMatch={active} />,
    );
    const mark = container.querySelector("mark");
    expect(mark?.textContent).toBe("full");
    expect(mark?.className).toBe(cls);
  });

  it("renders rows promptly, unmarked, for a pattern that would backtrack for ever", () => {
    const words = "request handled for user alice in region west with status ok after retry number three from gateway node seven using";
    const rows: DisplayEntry[] = Array.from({ length: 60 }, (_, i) => ({ ...entry, seq: i, message: `${words} ${i}` }));
    expect(rows[0].message.split(" ")).toHaveLength(21);
    const query = "/(\\w+\\s?)+:/";
    // The rows' own highlighting work, timed apart from the DOM's, which a loaded machine slows alike.
    const started = performance.now();
    for (const row of rows) expect(highlightRanges(row.message, query)).toEqual([]);
    expect(performance.now() - started).toBeLessThan(1000);
    clearHighlightCaches();
    const { container } = render(
      <>
        {rows.map((row) => (
          <LogRow key={row.seq} entry={row} onSelect={() => {}} highlightQuery={query} isActiveMatch={false} />
        ))}
      </>,
    );
    expect(container.querySelectorAll("[data-testid='log-row']")).toHaveLength(60);
    expect(container.querySelector("mark")).toBeNull();
  });

  it("still marks what that pattern matches where it does match", () => {
    const { container } = render(
      <LogRow entry={{ ...entry, message: "db pool: exhausted" }} onSelect={() => {}} highlightQuery="/(\w+\s?)+:/" />,
    );
    expect(marks(container)).toEqual(["db pool:"]);
  });

  it("marks nothing without a query", () => {
    const { container } = render(<LogRow entry={entry} onSelect={() => {}} />);
    expect(container.querySelector("mark")).toBeNull();
  });
});
