import { describe, expect, it, vi } from "vitest";
import { useRef, useState } from "react";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { DialogBody, DialogFooter, DialogFrame, DialogHeader, DialogCancelButton } from "@/controls/DialogFrame";
import { useEscapeKey } from "@/controls/useEscapeKey";
import { useOutsideClick } from "@/controls/useOutsideClick";

/** Stands for the details panel: open, closing on Escape. */
function Panel({ onEscape }: { onEscape: () => void }) {
  useEscapeKey(true, onEscape);
  return <div data-testid="panel">details</div>;
}

function WithDialog({ onEscape }: { onEscape: () => void }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <Panel onEscape={onEscape} />
      <DialogFrame open={open} onOpenChange={setOpen}>
        <DialogHeader title="Open pipe" />
        <DialogBody>
          <input aria-label="Name" />
        </DialogBody>
        <DialogFooter>
          <DialogCancelButton />
        </DialogFooter>
      </DialogFrame>
    </>
  );
}

function WithMenu({ onEscape }: { onEscape: () => void }) {
  const [open, setOpen] = useState(true);
  const ref = useRef<HTMLDivElement>(null);
  useOutsideClick(ref, open, () => setOpen(false));
  return (
    <>
      <Panel onEscape={onEscape} />
      {open && (
        <div ref={ref}>
          <button onClick={() => setOpen(false)}>Menu item</button>
        </div>
      )}
    </>
  );
}

describe("Escape", () => {
  it("closes the panel when nothing else is open", async () => {
    const onEscape = vi.fn();
    render(<Panel onEscape={onEscape} />);
    await userEvent.keyboard("{Escape}");
    expect(onEscape).toHaveBeenCalledTimes(1);
  });

  it("in a dialog closes the dialog only", async () => {
    const onEscape = vi.fn();
    render(<WithDialog onEscape={onEscape} />);
    const field = await screen.findByRole("textbox", { name: "Name" });
    field.focus();
    await userEvent.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(onEscape).not.toHaveBeenCalled();
    // With the dialog gone, Escape reaches the panel again.
    await userEvent.keyboard("{Escape}");
    expect(onEscape).toHaveBeenCalledTimes(1);
  });

  it("with an open menu leaves the panel open", async () => {
    const onEscape = vi.fn();
    render(<WithMenu onEscape={onEscape} />);
    await userEvent.keyboard("{Escape}");
    expect(onEscape).not.toHaveBeenCalled();
    await userEvent.click(screen.getByRole("button", { name: "Menu item" }));
    await userEvent.keyboard("{Escape}");
    expect(onEscape).toHaveBeenCalledTimes(1);
  });
});

describe("DialogFrame", () => {
  it("is named by its title and closes from its close and cancel buttons", async () => {
    const onOpenChange = vi.fn();
    render(
      <DialogFrame open onOpenChange={onOpenChange}>
        <DialogHeader title="Run command" />
        <DialogFooter>
          <DialogCancelButton />
        </DialogFooter>
      </DialogFrame>,
    );
    expect(await screen.findByRole("dialog", { name: "Run command" })).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Close" }));
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onOpenChange.mock.calls).toEqual([[false], [false]]);
  });
});
