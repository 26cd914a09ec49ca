import { useEffect, useRef, type MouseEvent } from "react";
import { Annotation, Compartment, EditorState, type Extension } from "@codemirror/state";
import { drawSelection, EditorView, keymap, placeholder, tooltips } from "@codemirror/view";
import { defaultKeymap, simplifySelection } from "@codemirror/commands";
import { autocompletion } from "@codemirror/autocomplete";
import { Search, X } from "lucide-react";
import { Button } from "@/controls/Button";
import { cn } from "@/controls/cn";
import { queryCompletionSource, renderOptionMark } from "./completionSource";
import { queryHighlight } from "./queryHighlight";
import { queryEditorTheme } from "./queryEditorTheme";
import { singleLinePaste } from "./singleLine";

export interface QueryEditorProps {
  /** The query text to show; the editor follows it when it changes from outside. */
  value: string;
  /** Called with the new (single-line) text after every edit and by the clear button. */
  onChange: (text: string) => void;
  /** Enter, while the completion list is closed. */
  onGoNext: () => void;
  /** Shift+Enter, while the completion list is closed. */
  onGoPrev: () => void;
  /** Field names offered in completion before the built-in ones. */
  knownFields?: readonly string[];
  /** Message shown under the field; nothing when the query is fine or empty. */
  error?: string | null;
}

export const QUERY_PLACEHOLDER = "Search logs… e.g. level=error AND message:timeout";

// Marks the replacement that follows `value` from outside: it is not an edit of the user's.
const fromValue = Annotation.define<boolean>();

const NO_FIELDS: readonly string[] = [];

interface Callbacks {
  onChange: (text: string) => void;
  onGoNext: () => void;
  onGoPrev: () => void;
}

// Any line break that an edit brings in becomes a blank in the same transaction, so the
// cursor stays where the edit left it.
const keepOneLine = EditorState.transactionFilter.of((tr) => {
  if (!tr.docChanged || tr.annotation(fromValue) || tr.newDoc.lines === 1) return tr;
  const breaks = [];
  for (let n = 1; n < tr.newDoc.lines; n++) {
    const end = tr.newDoc.line(n).to;
    breaks.push({ from: end, to: end + 1, insert: " " });
  }
  return [tr, { changes: breaks, sequential: true }];
});

// Escape still drops a selection to its caret, but leaves the key unclaimed: it also closes the
// details panel, wherever the focus is.
const editingKeymap = [
  {
    key: "Escape",
    run: (view: EditorView) => {
      simplifySelection(view);
      return false;
    },
  },
  ...defaultKeymap.filter((binding) => binding.key !== "Escape"),
];

function baseExtensions(callbacks: { current: Callbacks }): Extension[] {
  return [
    keepOneLine,
    queryHighlight,
    queryEditorTheme,
    drawSelection(),
    placeholder(QUERY_PLACEHOLDER),
    tooltips({ parent: document.body }),
    keymap.of([
      {
        key: "Enter",
        run: () => (callbacks.current.onGoNext(), true),
        shift: () => (callbacks.current.onGoPrev(), true),
      },
    ]),
    keymap.of(editingKeymap),
    EditorView.domEventHandlers({
      paste(event, view) {
        const text = singleLinePaste(event.clipboardData?.getData("text/plain") ?? "");
        if (text === null) return false;
        event.preventDefault();
        const main = view.state.selection.main;
        view.dispatch({
          changes: { from: main.from, to: main.to, insert: text },
          selection: { anchor: main.from + text.length },
          userEvent: "input.paste",
          scrollIntoView: true,
        });
        return true;
      },
    }),
    EditorView.updateListener.of((update) => {
      if (!update.docChanged) return;
      if (update.transactions.some((tr) => tr.annotation(fromValue))) return;
      callbacks.current.onChange(update.state.doc.toString());
    }),
  ];
}

function completionFor(fields: readonly string[]): Extension {
  return autocompletion({
    override: [queryCompletionSource(fields)],
    icons: false,
    addToOptions: [{ render: renderOptionMark, position: 20 }],
  });
}

/** The one-line query field of the toolbar, with colouring, completion and an error box. */
export function QueryEditor({
  value,
  onChange,
  onGoNext,
  onGoPrev,
  knownFields = NO_FIELDS,
  error,
}: QueryEditorProps) {
  const hostRef = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const completionRef = useRef(new Compartment());
  const callbacks = useRef<Callbacks>({ onChange, onGoNext, onGoPrev });
  callbacks.current = { onChange, onGoNext, onGoPrev };
  const fieldsKey = knownFields.join(",");
  const fieldsRef = useRef(knownFields);
  fieldsRef.current = knownFields;
  const initialValue = useRef(value);

  useEffect(() => {
    const view = new EditorView({
      parent: hostRef.current!,
      state: EditorState.create({
        doc: initialValue.current,
        extensions: [...baseExtensions(callbacks), completionRef.current.of(completionFor(fieldsRef.current))],
      }),
    });
    viewRef.current = view;
    return () => {
      view.destroy();
      viewRef.current = null;
    };
  }, []);

  // A new list of names gets a new completion source; the text and selection stay.
  const firstFieldsKey = useRef(fieldsKey);
  useEffect(() => {
    const view = viewRef.current;
    if (!view || fieldsKey === firstFieldsKey.current) return;
    firstFieldsKey.current = fieldsKey;
    view.dispatch({ effects: completionRef.current.reconfigure(completionFor(fieldsRef.current)) });
  }, [fieldsKey]);

  useEffect(() => {
    const view = viewRef.current;
    if (!view || view.state.doc.toString() === value) return;
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: value }, annotations: fromValue.of(true) });
  }, [value]);

  // Presses on the frame around the editor (its inset, the icon) only move the focus to it.
  const onFrameMouseDown = (event: MouseEvent<HTMLDivElement>) => {
    const view = viewRef.current;
    if (!view || view.dom.contains(event.target as Node)) return;
    event.preventDefault();
    view.focus();
  };

  const onClearMouseDown = (event: MouseEvent<HTMLButtonElement>) => {
    event.preventDefault();
    onChange("");
  };

  return (
    <div data-testid="search-bar" className="relative flex-1 min-w-0">
      <div
        onMouseDown={onFrameMouseDown}
        className={cn(
          "flex items-center gap-[7px] py-[5px] px-[10px] cursor-text",
          "bg-[var(--bg-elevated)] border border-[var(--border-muted)] rounded-[var(--radius-sm)]",
          "focus-within:shadow-[0_0_0_3px_var(--accent-blue-bg)]",
          error ? "border-[var(--level-error-text)]" : "focus-within:border-[var(--accent-blue)]",
        )}
      >
        <Search size={14} aria-hidden className="shrink-0 text-[var(--text-subtle)]" />
        <div ref={hostRef} className="flex flex-1 min-w-0" />
        {value !== "" && (
          <Button variant="ghost" size="xs" aria-label="Clear search" tabIndex={-1} onMouseDown={onClearMouseDown}>
            <X size={12} />
          </Button>
        )}
      </div>
      {error && (
        <div
          role="alert"
          className={cn(
            "absolute left-0 top-[calc(100%+4px)] z-[100] pointer-events-none whitespace-nowrap",
            "bg-[var(--bg-elevated)] border border-[var(--level-error-text)] text-[var(--level-error-text)]",
            "rounded-[var(--radius-xs)] py-1 px-2 text-[length:var(--font-sm)] shadow-[var(--shadow-sm)]",
          )}
        >
          {error}
        </div>
      )}
    </div>
  );
}
