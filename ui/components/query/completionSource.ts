import {
  insertCompletionText,
  pickedCompletion,
  startCompletion,
  type Completion,
  type CompletionContext,
  type CompletionResult,
  type CompletionSource,
} from "@codemirror/autocomplete";
import type { EditorView } from "@codemirror/view";
import { queryCompletions, type QueryCompletionKind, type QueryCompletionOption } from "./queryCompletion";

// A chosen field ends in its operator, so ask again at once: "level=" goes on to the level values.
function applyField(text: string) {
  return (view: EditorView, completion: Completion, from: number, to: number) => {
    view.dispatch({
      ...insertCompletionText(view.state, text, from, to),
      annotations: pickedCompletion.of(completion),
    });
    startCompletion(view);
  };
}

function toCompletion(option: QueryCompletionOption): Completion {
  const apply = option.kind === "field" ? applyField(option.apply) : option.apply;
  return { label: option.label, type: option.kind, apply };
}

/** The widget's completion source over the pure option rules. */
export function queryCompletionSource(knownFields: readonly string[]): CompletionSource {
  return (context: CompletionContext): CompletionResult | null => {
    const line = context.state.doc.lineAt(context.pos);
    const list = queryCompletions(line.text.slice(0, context.pos - line.from), knownFields);
    if (!list) return null;
    return {
      from: line.from + list.from,
      options: list.options.map(toCompletion),
      // The rules above already chose the options; the widget asks again on every keystroke.
      filter: false,
    };
  };
}

const SVG_NS = "http://www.w3.org/2000/svg";
type SvgShape = [string, Record<string, string>];

// Outlines of the tag and the target (circle with a dot) icons of the page's icon set.
const ICONS: Record<"field" | "level", SvgShape[]> = {
  field: [
    [
      "path",
      {
        d: "M12.586 2.586A2 2 0 0 0 11.172 2H4a2 2 0 0 0-2 2v7.172a2 2 0 0 0 .586 1.414l8.704 8.704a2.426 2.426 0 0 0 3.42 0l6.58-6.58a2.426 2.426 0 0 0 0-3.42z",
      },
    ],
    ["circle", { cx: "7.5", cy: "7.5", r: ".5", fill: "currentColor" }],
  ],
  level: [
    ["circle", { cx: "12", cy: "12", r: "10" }],
    ["circle", { cx: "12", cy: "12", r: "1" }],
  ],
};

function icon(shapes: SvgShape[]): SVGSVGElement {
  const svg = document.createElementNS(SVG_NS, "svg");
  const attrs: Record<string, string> = {
    width: "12",
    height: "12",
    viewBox: "0 0 24 24",
    fill: "none",
    stroke: "currentColor",
    "stroke-width": "2",
    "stroke-linecap": "round",
    "stroke-linejoin": "round",
    "aria-hidden": "true",
    class: "cm-query-option-icon",
  };
  for (const [k, v] of Object.entries(attrs)) svg.setAttribute(k, v);
  for (const [tag, shapeAttrs] of shapes) {
    const el = document.createElementNS(SVG_NS, tag);
    for (const [k, v] of Object.entries(shapeAttrs)) el.setAttribute(k, v);
    svg.appendChild(el);
  }
  return svg;
}

/** The mark shown before an option's label. */
export function renderOptionMark(completion: Completion): Node | null {
  const kind = completion.type as QueryCompletionKind | undefined;
  if (kind === "keyword") {
    const badge = document.createElement("span");
    badge.className = "cm-query-option-badge";
    badge.textContent = "OP";
    return badge;
  }
  if (kind === "field" || kind === "level") return icon(ICONS[kind]);
  return null;
}
