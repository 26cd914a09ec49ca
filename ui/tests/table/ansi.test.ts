import { describe, expect, it } from "vitest";
import { color256, linkify, parseAnsi, trimUrl } from "@/components/table/ansi";

const ESC = "\x1b";

describe("parseAnsi", () => {
  it("colours a word and resets after it", () => {
    expect(parseAnsi(`${ESC}[31mred${ESC}[0m rest`)).toEqual([
      { text: "red", style: { color: "#cd0000" } },
      { text: " rest" },
    ]);
  });

  it.each([
    ["no parameters reset like 0", `${ESC}[1mA${ESC}[mB`, [{ text: "A", style: { fontWeight: "bold" } }, { text: "B" }]],
    ["1, empty, 3: bold, reset, italic", `${ESC}[1;;3mX`, [{ text: "X", style: { fontStyle: "italic" } }]],
    ["38;5;196", `${ESC}[38;5;196mX`, [{ text: "X", style: { color: "rgb(255,0,0)" } }]],
    ["38;5;244", `${ESC}[38;5;244mX`, [{ text: "X", style: { color: "rgb(128,128,128)" } }]],
    ["48;2;10;20;30", `${ESC}[48;2;10;20;30mX`, [{ text: "X", style: { backgroundColor: "rgb(10,20,30)" } }]],
    ["bright 90s and 100s", `${ESC}[91;104mX`, [{ text: "X", style: { color: "#ff0000", backgroundColor: "#5c5cff" } }]],
    ["39 and 49 drop colours", `${ESC}[31;41m${ESC}[39;49mX`, [{ text: "X" }]],
    [
      "underline and strike together, dim",
      `${ESC}[4;9;2mX`,
      [{ text: "X", style: { textDecoration: "underline line-through", opacity: 0.5 } }],
    ],
    ["22 ends bold and dim", `${ESC}[1;2;22mX`, [{ text: "X" }]],
    ["a 38 without a tail is ignored alone", `${ESC}[38;31mX`, [{ text: "X", style: { color: "#cd0000" } }]],
    [
      "an incomplete 38;2 tail is read as codes of its own",
      `${ESC}[38;2;1mX`,
      [{ text: "X", style: { fontWeight: "bold", opacity: 0.5 } }],
    ],
    ["erase-line disappears and changes nothing", `a${ESC}[2Kb`, [{ text: "a" }, { text: "b" }]],
    [
      "another CSI command stays as text, in the current style",
      `${ESC}[33mW${ESC}[0m unknown ${ESC}[5zescape`,
      [{ text: "W", style: { color: "#cdcd00" } }, { text: ` unknown ${ESC}[5zescape` }],
    ],
    ["a cursor move stays as text", `a${ESC}[2Ab`, [{ text: `a${ESC}[2Ab` }]],
    ["a sequence without its letter stays as text", `a${ESC}[31`, [{ text: `a${ESC}[31` }]],
    ["a private mode stays as text", `${ESC}[?25hX`, [{ text: `${ESC}[?25hX` }]],
    ["OSC and a lone ESC stay as text", `${ESC}]0;t\x07 ${ESC}x`, [{ text: `${ESC}]0;t\x07 ${ESC}x` }]],
    ["empty runs between sequences are dropped", `${ESC}[1m${ESC}[0m`, []],
  ])("%s", (_name, input, expected) => {
    expect(parseAnsi(input)).toEqual(expected);
  });
});

describe("color256", () => {
  it.each([
    [1, "#cd0000"],
    [16, "rgb(0,0,0)"],
    [17, "rgb(0,0,51)"],
    [22, "rgb(0,51,0)"],
    [52, "rgb(51,0,0)"],
    [231, "rgb(255,255,255)"],
    [232, "rgb(8,8,8)"],
    [255, "rgb(238,238,238)"],
  ])("%i is %s", (k, colour) => {
    expect(color256(k)).toBe(colour);
  });
});

describe("links", () => {
  it.each([
    ["https://a.example/x.", "https://a.example/x", "."],
    ["https://a.example/x,.", "https://a.example/x", ",."],
    ["https://a.example/x)", "https://a.example/x", ")"],
    ["https://en.example/A_(b)", "https://en.example/A_(b)", ""],
    ["https://en.example/A_(b))", "https://en.example/A_(b)", ")"],
    ["https://a.example/[x]]}", "https://a.example/[x]", "]}"],
    ["https://a.example/x)!", "https://a.example/x)!", ""],
  ])("%s links %s", (match, link, tail) => {
    expect(trimUrl(match)).toEqual([link, tail]);
  });

  it("splits a link out of its segment, keeping the style on every piece", () => {
    const style = { color: "#cd0000" };
    expect(linkify([{ text: "see (http://x.example/a). ok", style }])).toEqual([
      { text: "see (", style },
      { text: "http://x.example/a", href: "http://x.example/a", style },
      { text: ").", style },
      { text: " ok", style },
    ]);
  });

  it("ends a link where an escape sequence interrupts it", () => {
    expect(linkify(parseAnsi(`http://a.example/b${ESC}[31mc d`))).toEqual([
      { text: "http://a.example/b", href: "http://a.example/b" },
      { text: "c d", style: { color: "#cd0000" } },
    ]);
  });

  it.each(["ftp://a.example/x", "javascript:alert(1)", "HTTP://a.example", "file:///etc/passwd"])(
    "%s is not a link",
    (text) => {
      expect(linkify([{ text }])).toEqual([{ text }]);
    },
  );
});
