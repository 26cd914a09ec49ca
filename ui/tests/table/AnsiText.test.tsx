import { describe, expect, it } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import { AnsiText, isOpenableUrl } from "@/components/table/AnsiText";
import { installFakeShell, settle } from "../support/fakeShell";

describe("AnsiText", () => {
  it("shows markup in log text as text", () => {
    const { container } = render(<AnsiText text={`<img src=x onerror="alert(1)"> <b>bold</b>`} />);
    expect(container.querySelector("img")).toBeNull();
    expect(container.querySelector("b")).toBeNull();
    expect(container.textContent).toBe(`<img src=x onerror="alert(1)"> <b>bold</b>`);
  });

  it("renders styled runs as spans with inline styles", () => {
    const { container } = render(<AnsiText text={"\x1b[1;32mok\x1b[0m done"} />);
    const span = screen.getByText("ok");
    expect(span.tagName).toBe("SPAN");
    expect(span.style.fontWeight).toBe("bold");
    expect(span.style.color).toBe("rgb(0, 205, 0)");
    expect(container.textContent).toBe("ok done");
  });

  it("opens a link through the shell's opener without navigating or reaching the row", async () => {
    const fake = installFakeShell();
    let rowClicks = 0;
    render(
      <div onClick={() => rowClicks++}>
        <AnsiText text="docs at https://example.com/a." linkClassName="lnk" />
      </div>,
    );
    const link = screen.getByRole("link", { name: "https://example.com/a" });
    expect(link.getAttribute("href")).toBe("https://example.com/a");
    expect(link.className).toBe("lnk");
    const notPrevented = fireEvent.click(link);
    await settle();
    expect(notPrevented).toBe(false);
    expect(rowClicks).toBe(0);
    expect(fake.calls).toEqual([{ cmd: "plugin:opener|open_url", args: { url: "https://example.com/a" } }]);
  });

  it("logs a failed open instead of throwing", async () => {
    const fake = installFakeShell();
    fake.on("plugin:opener|open_url", () => {
      throw "denied";
    });
    const errors: unknown[][] = [];
    const original = console.error;
    console.error = (...args: unknown[]) => errors.push(args);
    try {
      render(<AnsiText text="http://a.example" />);
      fireEvent.click(screen.getByRole("link"));
      await settle();
    } finally {
      console.error = original;
    }
    expect(errors[0][0]).toMatch(/^Failed to/);
  });

  it.each([
    ["https://a.example", true],
    ["http://a.example/x?y", true],
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["not a url", false],
  ])("isOpenableUrl(%s) is %s", (href, expected) => {
    expect(isOpenableUrl(href)).toBe(expected);
  });
});
