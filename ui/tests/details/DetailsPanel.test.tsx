import { describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { EditorSelection } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { DetailsPanel } from "@/components/details/DetailsPanel";
import { SHOWN_BYTES } from "@/components/details/shownPart";
import { QueryEditor } from "@/components/query/QueryEditor";
import { entryCache } from "@/components/table/EntryCache";
import { installFakeShell, rejectionOfKind, settle } from "../support/fakeShell";

// The page-wide cache keeps entries for the life of the page; each test uses its own seq.
let nextSeq = 1000;

function show(detail: unknown, onClose = () => {}) {
  const seq = nextSeq++;
  const fake = installFakeShell().on("get_entry_detail", detail);
  render(<DetailsPanel seq={seq} open onClose={onClose} />);
  return { seq, fake };
}

describe("DetailsPanel", () => {
  it("renders nothing while closed", () => {
    installFakeShell();
    const { container } = render(<DetailsPanel seq={1} open={false} onClose={() => {}} />);
    expect(container.innerHTML).toBe("");
  });

  it("shows message, fields in order and raw text", async () => {
    show({
      message: "hello https://example.com/x",
      fields: { user: "ann", count: 3, ok: true, nothing: null, obj: { a: [1, "https://no.link"] }, url: "see https://a.example" },
      raw: '{"msg":"hello"}',
    });
    await screen.findByText("Message");
    expect(screen.getByRole("complementary", { name: "Log Details" })).toBeTruthy();
    expect(screen.getByText("Fields (6)")).toBeTruthy();
    const rows = screen.getAllByTestId("detail-field");
    expect(rows.map((r) => r.textContent)).toEqual([
      "user›ann",
      "count›3",
      "ok›true",
      "nothing›null",
      `obj›${JSON.stringify({ a: [1, "https://no.link"] }, null, 2)}`,
      "url›see https://a.example",
    ]);
    expect(rows[4].querySelector("pre")).toBeTruthy();
    expect(rows[4].querySelector("a")).toBeNull();
    expect(rows[5].querySelector("a")?.getAttribute("href")).toBe("https://a.example");
    expect(screen.getByRole("link", { name: "https://example.com/x" })).toBeTruthy();
    expect(screen.getByText('{"msg":"hello"}')).toBeTruthy();
  });

  it("an empty message and no fields leave only the raw section", async () => {
    show({ message: "", fields: {}, raw: "raw line" });
    await screen.findByText("Raw");
    expect(screen.queryByText("Message")).toBeNull();
    expect(screen.queryByText(/^Fields/)).toBeNull();
    expect(screen.getByText("raw line")).toBeTruthy();
  });

  it("says Loading… while fetching and Log entry unavailable after a failure", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const fake = installFakeShell();
    let fail: (e: unknown) => void = () => {};
    fake.on("get_entry_detail", () => {
      throw "entry with seq 1 not found";
    });
    // Hold the first answer so the loading state can be seen.
    fake.once("get_entry_detail", () => new Promise((_r, reject) => (fail = reject)));
    const seq = nextSeq++;
    render(<DetailsPanel seq={seq} open onClose={() => {}} />);
    expect(await screen.findByText("Loading…")).toBeTruthy();
    await act(async () => {
      fail("entry with seq 1 not found");
      await settle();
    });
    expect(screen.getByText("Log entry unavailable")).toBeTruthy();
    expect(screen.queryByText(/not found/)).toBeNull();
  });

  it("says the text is no longer in the file when the back end answers so", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const fake = installFakeShell().on("get_entry_detail", () => {
      throw rejectionOfKind("text no longer in the file", "textGone");
    });
    const seq = nextSeq++;
    render(<DetailsPanel seq={seq} open onClose={() => {}} />);
    const mark = await screen.findByTestId("text-gone");
    expect(mark.textContent).toBe("text no longer in the file");
    expect(mark.className).toContain("italic");
    expect(screen.queryByText("Log entry unavailable")).toBeNull();
    expect(error).not.toHaveBeenCalled();
    expect(fake.names()).toEqual(["get_entry_detail"]);
  });

  it("marks the text as gone by the error's kind, not by its words", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    installFakeShell().on("get_entry_detail", () => {
      throw "text no longer in the file";
    });
    const seq = nextSeq++;
    render(<DetailsPanel seq={seq} open onClose={() => {}} />);
    expect(await screen.findByText("Log entry unavailable")).toBeTruthy();
    expect(screen.queryByTestId("text-gone")).toBeNull();
    expect(error).toHaveBeenCalled();
  });

  it("closes on Escape wherever the focus is, and with its close button", async () => {
    const onClose = vi.fn();
    show({ message: "m", fields: {}, raw: "m" }, onClose);
    const input = document.createElement("input");
    document.body.appendChild(input);
    input.focus();
    fireEvent.keyDown(input, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "Close details" }));
    expect(onClose).toHaveBeenCalledTimes(2);
    input.remove();
  });

  it.each([
    ["a caret", () => EditorSelection.cursor(3)],
    ["a text selection", () => EditorSelection.range(0, 11)],
  ])("closes on Escape while the query editor has the focus and holds %s", (_what, selection) => {
    const onClose = vi.fn();
    show({ message: "m", fields: {}, raw: "m" }, onClose);
    const { container } = render(
      <QueryEditor value="level=error" onChange={() => {}} onGoNext={() => {}} onGoPrev={() => {}} />,
    );
    const content = container.querySelector(".cm-content") as HTMLElement;
    const view = EditorView.findFromDOM(content)!;
    act(() => {
      view.focus();
      view.dispatch({ selection: selection() });
    });
    act(() => {
      content.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
    });
    expect(onClose).toHaveBeenCalledTimes(1);
    // The editor still drops its selection to the caret, as Escape does there.
    expect(view.state.selection.main.empty).toBe(true);
  });

  it("leaves Escape to an open dialog", () => {
    const onClose = vi.fn();
    show({ message: "m", fields: {}, raw: "m" }, onClose);
    const dialog = document.createElement("div");
    dialog.setAttribute("role", "dialog");
    dialog.setAttribute("data-open", "");
    document.body.appendChild(dialog);
    fireEvent.keyDown(dialog, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
    dialog.remove();
  });

  it("copies the raw text and shows the check mark only after a successful write, else that it failed", async () => {
    const writeText = vi.fn().mockRejectedValueOnce(new Error("denied")).mockResolvedValueOnce(undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    vi.spyOn(console, "error").mockImplementation(() => {});
    show({ message: "", fields: {}, raw: "line\n  continued" });
    const button = await screen.findByRole("button", { name: "Copy raw log" });
    const icon = () => button.querySelector("svg")?.getAttribute("class") ?? "";
    expect(icon()).toMatch(/copy/);
    await act(async () => {
      fireEvent.click(button); // the write fails: the button says so, without the check mark
      await settle();
    });
    expect([button.textContent, icon()]).toEqual(["Copy failed", expect.not.stringMatching(/check/)]);
    fireEvent.click(button);
    await waitFor(() => expect(icon()).toMatch(/check/));
    expect(writeText).toHaveBeenCalledWith("line\n  continued");
  });

  it("marks the texts the back end cut and copies the raw text whole", async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    const { seq, fake } = show({
      message: "mmm",
      messageOmittedBytes: 1234567,
      fields: { user: "uuu", host: "h" },
      fieldsOmittedBytes: { user: 1 },
      raw: "rrr",
      rawOmittedBytes: 20,
    });
    fake.on("get_entry_raw_text", (args: Record<string, unknown>) => `whole raw of ${args.seq}`);
    await screen.findByText("Message");
    expect(screen.getAllByTestId("omitted-mark").map((m) => m.textContent)).toEqual([
      "… 1,234,567 more bytes",
      "… 1 more byte",
      "… 20 more bytes",
    ]);
    expect(screen.getAllByTestId("detail-field").map((r) => r.textContent)).toEqual(["user›uuu… 1 more byte", "host›h"]);
    fireEvent.click(screen.getByRole("button", { name: "Copy raw log" }));
    await waitFor(() => expect(writeText).toHaveBeenCalledWith(`whole raw of ${seq}`));
    expect(fake.calls.find((c) => c.cmd === "get_entry_raw_text")?.args).toEqual({ seq });
  });

  it.each<[string, () => unknown, () => Promise<string>]>([
    ["the clipboard refuses the text", () => Promise.reject(new DOMException("refused", "NotAllowedError")), () => Promise.resolve("whole")],
    ["the whole text cannot be fetched", () => Promise.resolve(), () => Promise.reject("Entry text unavailable")],
  ])("says that a copy failed when %s", async (_, write, fetchWhole) => {
    const writeText = vi.fn(write);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { fake } = show({ message: "m", raw: "r".repeat(10), rawOmittedBytes: 16 * 1024 * 1024 });
    fake.on("get_entry_raw_text", () => fetchWhole());
    await screen.findByText("Message");
    const copy = screen.getByRole("button", { name: "Copy raw log" });
    fireEvent.click(copy);
    await waitFor(() => expect(copy.textContent).toBe("Copy failed"));
  });

  describe("a long entry", () => {
    const KiB = 1024;
    const long = (bytes: number, unit = "word ") => unit.repeat(Math.ceil(bytes / unit.length)).slice(0, bytes);
    const markTexts = () => screen.getAllByTestId("omitted-mark").map((m) => m.textContent);
    const grouped = (n: number) => `… ${n.toLocaleString("en-US")} more bytes`;
    const withClipboard = () => {
      const writeText = vi.fn().mockResolvedValue(undefined);
      Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
      return writeText;
    };

    it("cuts message and raw text of a 1 MiB line the back end cut at one bound, and counts all bytes not shown", async () => {
      // The back end sends 1 MiB of a line of 1,048,607 bytes and says 31 were left out.
      show({ message: long(1024 * KiB), messageOmittedBytes: 31, raw: long(1024 * KiB), rawOmittedBytes: 31 });
      await screen.findByText("Message");
      expect(markTexts()).toEqual(["… 1,015,839 more bytes", "… 1,015,839 more bytes"]);
      const shownMessage = screen.getByText("Message").nextElementSibling!.textContent!;
      expect(shownMessage.length - markTexts()[0]!.length).toBe(SHOWN_BYTES);
    });

    it("shows the first SHOWN_BYTES of its message, fields and raw text and the bytes of the rest; copy writes it whole", async () => {
      const writeText = withClipboard();
      const message = long(200 * KiB);
      const raw = long(300 * KiB, "räw ");
      const { fake } = show({ message, fields: { payload: long(100 * KiB), small: "s" }, raw });
      await screen.findByText("Message");
      expect(markTexts()).toEqual([
        grouped(200 * KiB - SHOWN_BYTES),
        grouped(100 * KiB - SHOWN_BYTES),
        grouped(new TextEncoder().encode(raw).length - SHOWN_BYTES),
      ]);
      const panel = screen.getByRole("complementary", { name: "Log Details" });
      expect(panel.textContent!.length).toBeLessThan(4 * SHOWN_BYTES);
      expect(screen.getByText("Message").nextElementSibling!.textContent).toBe(message.slice(0, SHOWN_BYTES) + grouped(200 * KiB - SHOWN_BYTES));
      fireEvent.click(screen.getByRole("button", { name: "Copy raw log" }));
      await waitFor(() => expect(writeText).toHaveBeenCalledWith(raw));
      expect(fake.names()).toEqual(["get_entry_detail"]);
    });

    it("counts what the back end left out in the mark, and copies the raw text it answers", async () => {
      const writeText = withClipboard();
      const whole = long(3 * 1024 * KiB);
      const { seq, fake } = show({
        message: "",
        fields: {},
        raw: whole.slice(0, 1024 * KiB),
        rawOmittedBytes: 2 * 1024 * KiB,
      });
      fake.on("get_entry_raw_text", () => whole);
      await screen.findByText("Raw");
      expect(markTexts()).toEqual([grouped(3 * 1024 * KiB - SHOWN_BYTES)]);
      expect(screen.getByRole("complementary").querySelector("pre")!.textContent).toBe(
        whole.slice(0, SHOWN_BYTES) + grouped(3 * 1024 * KiB - SHOWN_BYTES),
      );
      fireEvent.click(screen.getByRole("button", { name: "Copy raw log" }));
      await waitFor(() => expect(writeText).toHaveBeenCalledWith(whole));
      expect(fake.calls.find((c) => c.cmd === "get_entry_raw_text")?.args).toEqual({ seq });
    });

    it("cuts a nested value's indented JSON text the same way", async () => {
      const value = { items: Array.from({ length: 20_000 }, (_, i) => `item ${i}`) };
      const text = JSON.stringify(value, null, 2);
      show({ message: "m", fields: { value }, raw: "r" });
      await screen.findByText("Fields (1)");
      const pre = screen.getByTestId("detail-field").querySelector("pre")!;
      expect(pre.textContent).toBe(text.slice(0, SHOWN_BYTES) + grouped(text.length - SHOWN_BYTES));
    });
  });

  it("does not fetch an entry shown before", async () => {
    const { seq, fake } = show({ message: "m", fields: {}, raw: "m" });
    await screen.findByText("Raw");
    expect(entryCache.entryDetailFor(seq).value).toBeTruthy();
    render(<DetailsPanel seq={seq} open onClose={() => {}} />);
    await settle();
    expect(fake.names()).toEqual(["get_entry_detail"]);
  });
});
