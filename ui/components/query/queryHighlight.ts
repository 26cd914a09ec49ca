import { Decoration, type DecorationSet, type EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import { RangeSetBuilder } from "@codemirror/state";
import { scanQueryLine, type QueryTokenStyle } from "./queryScanner";

export const TOKEN_CLASS: Record<QueryTokenStyle, string> = {
  keyword: "cm-query-keyword",
  field: "cm-query-field",
  operator: "cm-query-operator",
  value: "cm-query-value",
  number: "cm-query-number",
  regex: "cm-query-regex",
  paren: "cm-query-paren",
  text: "cm-query-text",
  error: "cm-query-error",
};

const MARKS = Object.fromEntries(
  Object.entries(TOKEN_CLASS).map(([style, cls]) => [style, Decoration.mark({ class: cls })]),
) as Record<QueryTokenStyle, Decoration>;

function buildDecorations(view: EditorView): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  const doc = view.state.doc;
  // The text is kept on one line, but colour each line on its own should a break slip through.
  for (let n = 1; n <= doc.lines; n++) {
    const line = doc.line(n);
    for (const token of scanQueryLine(line.text)) {
      builder.add(line.from + token.from, line.from + token.to, MARKS[token.style]);
    }
  }
  return builder.finish();
}

/** Colours the query text by the scanner's tokens. */
export const queryHighlight = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = buildDecorations(view);
    }
    update(update: ViewUpdate) {
      if (update.docChanged) this.decorations = buildDecorations(update.view);
    }
  },
  { decorations: (plugin) => plugin.decorations },
);
