import { describe, expect, it, vi } from "vitest";
import { useRef } from "react";
import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Button } from "@/controls/Button";
import { Checkbox } from "@/controls/Checkbox";
import { useOutsideClick } from "@/controls/useOutsideClick";

describe("Button", () => {
  it("shows the accent colours when bordered and active", () => {
    render(
      <Button variant="bordered" active>
        Tail
      </Button>,
    );
    const button = screen.getByRole("button", { name: "Tail" });
    expect(button.className).toContain("bg-[var(--accent-blue-bg)]");
    expect(button.className).toContain("text-[var(--accent-blue-text)]");
  });

  it.each(["ghost", "ghost-menu", "accent", "inline"] as const)("ignores active on the %s variant", (variant) => {
    const { rerender } = render(<Button variant={variant}>x</Button>);
    const plain = screen.getByRole("button").className;
    rerender(
      <Button variant={variant} active>
        x
      </Button>,
    );
    expect(screen.getByRole("button").className).toBe(plain);
  });

  it("lets extra classes win over the variant's", () => {
    render(
      <Button variant="ghost" size="md" className="w-10">
        x
      </Button>,
    );
    const classes = screen.getByRole("button").className.split(" ");
    expect(classes).toContain("w-10");
    expect(classes).not.toContain("w-[26px]");
  });
});

describe("Checkbox", () => {
  it.each([true, false])("shows the bar, not the tick, when indeterminate (checked %s)", (checked) => {
    render(<Checkbox checked={checked} indeterminate aria-label="all" />);
    const box = screen.getByRole("checkbox", { name: "all" });
    expect(box.querySelector("[data-mark='bar']")).not.toBeNull();
    expect(box.querySelector("[data-mark='tick']")).toBeNull();
  });

  it("shows the tick when checked and no mark when unchecked", () => {
    const { rerender } = render(<Checkbox checked aria-label="c" />);
    expect(screen.getByRole("checkbox").querySelector("[data-mark='tick']")).not.toBeNull();
    rerender(<Checkbox checked={false} aria-label="c" />);
    expect(screen.getByRole("checkbox").querySelector("[data-mark]")).toBeNull();
  });

  it("reports a click through onCheckedChange", async () => {
    const onCheckedChange = vi.fn();
    render(<Checkbox checked={false} onCheckedChange={onCheckedChange} aria-label="c" />);
    await userEvent.click(screen.getByRole("checkbox"));
    expect(onCheckedChange).toHaveBeenCalledWith(true);
  });
});

function Popup({ enabled, onOutside }: { enabled: boolean; onOutside: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  useOutsideClick(ref, enabled, onOutside);
  return (
    <div>
      <div ref={ref} data-testid="inside">
        <span data-testid="deep">in</span>
      </div>
      <div data-testid="outside">out</div>
    </div>
  );
}

describe("useOutsideClick", () => {
  it("calls back for a press outside only", () => {
    const onOutside = vi.fn();
    render(<Popup enabled onOutside={onOutside} />);
    fireEvent.pointerDown(screen.getByTestId("deep"));
    expect(onOutside).not.toHaveBeenCalled();
    fireEvent.pointerDown(screen.getByTestId("outside"));
    expect(onOutside).toHaveBeenCalledTimes(1);
  });

  it("calls nothing while the flag is off, and stops when it turns off", () => {
    const onOutside = vi.fn();
    const { rerender } = render(<Popup enabled={false} onOutside={onOutside} />);
    fireEvent.pointerDown(screen.getByTestId("outside"));
    rerender(<Popup enabled onOutside={onOutside} />);
    rerender(<Popup enabled={false} onOutside={onOutside} />);
    fireEvent.pointerDown(screen.getByTestId("outside"));
    fireEvent.pointerDown(document.body);
    expect(onOutside).not.toHaveBeenCalled();
  });
});
