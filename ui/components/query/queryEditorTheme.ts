import { EditorView } from "@codemirror/view";

// Colours are the active theme's custom properties, so a theme switch needs no rebuild.
export const queryEditorTheme = EditorView.theme({
  "&": {
    flex: "1 1 auto",
    minWidth: "0",
    maxHeight: "24px",
    fontSize: "var(--font-md)",
    lineHeight: "var(--leading-snug)",
    color: "var(--text-secondary)",
    backgroundColor: "transparent",
  },
  "&.cm-focused": { outline: "none" },
  ".cm-scroller": {
    fontFamily: "inherit",
    lineHeight: "inherit",
    overflowX: "auto",
    overflowY: "hidden",
    scrollbarWidth: "none",
  },
  ".cm-scroller::-webkit-scrollbar": { display: "none" },
  ".cm-content": { padding: "0", caretColor: "var(--text-primary)", cursor: "text" },
  ".cm-line": { padding: "0" },
  ".cm-cursor, .cm-dropCursor": { borderLeftColor: "var(--text-primary)" },
  "&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection":
    { backgroundColor: "var(--accent-blue-bg)" },
  ".cm-placeholder": { color: "var(--text-subtle)" },

  ".cm-query-keyword": { color: "var(--accent-blue-text)", fontWeight: "700" },
  ".cm-query-field": { color: "var(--accent-blue-text)" },
  ".cm-query-operator": { color: "var(--text-subtle)" },
  ".cm-query-value": { color: "var(--text-secondary)" },
  ".cm-query-number": { color: "var(--level-warn-text)" },
  ".cm-query-regex": { color: "var(--level-warn-text)" },
  ".cm-query-paren": { color: "var(--text-muted)" },
  ".cm-query-text": { color: "var(--text-secondary)" },
  ".cm-query-error": {
    color: "var(--level-error-text)",
    textDecoration: "underline wavy var(--level-error-text)",
  },

  // The completion list lives in the document body; the editor's theme class follows it there.
  ".cm-tooltip": { zIndex: "10000", border: "none", backgroundColor: "transparent" },
  ".cm-tooltip.cm-tooltip-autocomplete": {
    minWidth: "160px",
    fontFamily: "inherit",
    fontSize: "var(--font-base)",
    backgroundColor: "var(--bg-elevated)",
    border: "1px solid var(--border-muted)",
    borderRadius: "var(--radius-sm)",
    boxShadow: "var(--shadow-md)",
    padding: "2px 0",
  },
  ".cm-tooltip.cm-tooltip-autocomplete > ul": { fontFamily: "inherit", maxHeight: "16em" },
  ".cm-tooltip.cm-tooltip-autocomplete > ul > li": {
    display: "flex",
    alignItems: "center",
    gap: "6px",
    padding: "5px 12px",
    color: "var(--text-secondary)",
  },
  ".cm-tooltip.cm-tooltip-autocomplete > ul > li[aria-selected]": {
    backgroundColor: "var(--accent-blue-bg)",
    color: "var(--accent-blue-text)",
  },
  ".cm-query-option-badge": {
    fontSize: "var(--font-2xs)",
    fontWeight: "800",
    letterSpacing: "0.05em",
    lineHeight: "1",
    borderRadius: "var(--radius-xs)",
    backgroundColor: "var(--accent-blue-bg)",
    color: "var(--accent-blue-text)",
    padding: "1px 5px",
  },
  ".cm-query-option-icon": { flexShrink: "0", opacity: "0.5" },
});
