import { afterEach, describe, expect, it, vi } from "vitest";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { SearchToolbar } from "@/components/toolbar/Toolbar";
import { registerTableController, type TableController } from "@/bridge/viewBridge";
import { initialLogViewState, useLogViewStore } from "@/stores/logViewStore";

let unregister = () => {};
afterEach(() => unregister());

describe("Tail toggle", () => {
  it("turning it on follows the end; turning it off does not scroll", async () => {
    useLogViewStore.setState(initialLogViewState());
    const scrollToBottom = vi.fn();
    unregister = registerTableController({ scrollToBottom } as unknown as TableController);
    render(<SearchToolbar />);
    const tail = screen.getByRole("button", { name: "Tail" });
    expect(tail.getAttribute("aria-pressed")).toBe("false");

    await userEvent.click(tail);
    expect(useLogViewStore.getState().followMode).toBe(true);
    expect(tail.getAttribute("aria-pressed")).toBe("true");
    expect(scrollToBottom).toHaveBeenCalledTimes(1);

    await userEvent.click(tail);
    expect(useLogViewStore.getState().followMode).toBe(false);
    expect(scrollToBottom).toHaveBeenCalledTimes(1);
  });
});
