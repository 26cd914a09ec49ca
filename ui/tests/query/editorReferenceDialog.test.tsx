import { describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryReferenceDialog } from "@/components/query/QueryReferenceDialog";

function withClipboard(writeText: (text: string) => Promise<void>) {
  const spy = vi.fn(writeText);
  Object.defineProperty(navigator, "clipboard", { value: { writeText: spy }, configurable: true });
  return spy;
}

describe("QueryReferenceDialog", () => {
  it("lists the forms and the examples, and closes through onOpenChange", () => {
    const onOpenChange = vi.fn();
    render(<QueryReferenceDialog open onOpenChange={onOpenChange} />);
    expect(screen.getByText("Query Language Reference")).toBeTruthy();
    for (const heading of ["Text Search", "Field Operators", "Boolean Logic", "Regex", "Examples"]) {
      expect(screen.getByText(heading)).toBeTruthy();
    }
    expect(screen.getByText('Search all fields for "error"')).toBeTruthy();
    expect(screen.getByText("Click an example to copy it to the clipboard.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });

  it("copies a clicked example and shows the check mark only after a successful write", async () => {
    const writeText = withClipboard(async () => {});
    render(<QueryReferenceDialog open onOpenChange={() => {}} />);
    fireEvent.click(screen.getByText("/Connection.*refused/i"));
    expect(writeText).toHaveBeenCalledWith("/Connection.*refused/i");
    await waitFor(() => expect(screen.getAllByLabelText("Copied")).toHaveLength(1));
  });

  it("leaves the icon unchanged when the write fails", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    withClipboard(async () => {
      throw new Error("denied");
    });
    render(<QueryReferenceDialog open onOpenChange={() => {}} />);
    fireEvent.click(screen.getByText("level=warn AND duration>1000"));
    await waitFor(() => expect(error).toHaveBeenCalled());
    expect(screen.queryByLabelText("Copied")).toBeNull();
  });
});
