import { beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { SettingsDialog } from "@/components/settings/SettingsDialog";
import { resetSettingsStore } from "@/components/settings/settingsStore";
import { useThemeStore } from "@/stores/themeStore";
import { installFakeShell, settle, type FakeShell } from "../support/fakeShell";
import { deferred } from "../support/deferred";

const INSTALLED = "check_trawlex_cli_installed";
const IN_PATH = "check_local_bin_in_path";
const INSTALL = "install_trawlex_cli";

let fake: FakeShell;

/** Lets the shell's answers arrive and the dialog draw what they change. */
const flush = () => act(() => settle());

beforeEach(() => {
  resetSettingsStore();
  fake = installFakeShell();
  vi.spyOn(console, "error").mockImplementation(() => {});
});

function renderDialog() {
  const view = render(<SettingsDialog open onOpenChange={() => {}} />);
  return { reopen: (open: boolean) => view.rerender(<SettingsDialog open={open} onOpenChange={() => {}} />) };
}

const navButton = (name: string) => screen.getByRole("button", { name });
const status = () => screen.getByTestId("cli-status").textContent;
const pathHint = () => screen.queryByTestId("cli-path-hint");
const actionButton = () => screen.getByRole("button", { name: /^(Install|Reinstall|Installing…)$/ }) as HTMLButtonElement;
const reject = (text: string) => () => {
  throw text;
};

describe("appearance", () => {
  it.each([
    ["dark", "Light", "light"],
    ["light", "Dark", "dark"],
  ] as const)("in the %s theme, %s switches to %s", async (start, other, next) => {
    useThemeStore.setState({ theme: start });
    const user = userEvent.setup();
    renderDialog();
    expect(screen.getByText("Appearance", { selector: "h3" })).toBeTruthy();
    await user.click(screen.getByRole("button", { name: other }));
    expect(useThemeStore.getState().theme).toBe(next);
    expect(document.documentElement.getAttribute("data-theme")).toBe(next);
    expect(screen.getByRole("button", { name: other }).getAttribute("aria-pressed")).toBe("true");
  });

  it("clicking the current theme changes nothing", async () => {
    useThemeStore.setState({ theme: "dark" });
    const user = userEvent.setup();
    renderDialog();
    await user.click(screen.getByRole("button", { name: "Dark" }));
    expect(useThemeStore.getState().theme).toBe("dark");
  });
});

describe("command-line status", () => {
  it("asks both questions at once and shows no PATH hint until they answer", async () => {
    const installed = deferred<boolean>();
    const inPath = deferred<boolean>();
    fake.on(INSTALLED, () => installed.promise).on(IN_PATH, () => inPath.promise);
    const user = userEvent.setup();
    renderDialog();
    expect(fake.names()).toEqual([]);
    await user.click(navButton("CLI"));
    expect(fake.names()).toEqual([INSTALLED, IN_PATH]);
    expect(status()).toBe("Checking…");
    inPath.resolve(false);
    await flush();
    expect(status()).toBe("Checking…");
    expect(pathHint()).toBeNull();
    installed.resolve(true);
    await waitFor(() => expect(status()).toContain("Installed at"));
    expect(pathHint()?.textContent).toBe("Add ~/.local/bin to your PATH to use the trawlex command.");
  });

  it.each([
    [true, true, "Installed at ~/.local/bin/trawlex", "Reinstall", false],
    [true, false, "Installed at ~/.local/bin/trawlex", "Reinstall", true],
    [false, true, "Not installed", "Install", false],
    [false, false, "Not installed", "Install", true],
  ])("installed %s, on PATH %s: %j, button %j, hint %s", async (installed, inPath, text, label, hint) => {
    fake.on(INSTALLED, installed).on(IN_PATH, inPath);
    const user = userEvent.setup();
    renderDialog();
    await user.click(navButton("CLI"));
    await waitFor(() => expect(status()).toBe(text));
    expect(actionButton().textContent).toBe(label);
    expect(pathHint() !== null).toBe(hint);
  });

  it.each([INSTALLED, IN_PATH])("a failed %s keeps Checking… and the next selection asks again", async (failing) => {
    fake.on(INSTALLED, true).on(IN_PATH, true).once(failing, reject("boom"));
    const user = userEvent.setup();
    renderDialog();
    await user.click(navButton("CLI"));
    await flush();
    expect(status()).toBe("Checking…");
    expect(pathHint()).toBeNull();
    await user.click(navButton("CLI"));
    await waitFor(() => expect(status()).toContain("Installed at"));
    expect(fake.names()).toEqual([INSTALLED, IN_PATH, INSTALLED, IN_PATH]);
  });

  it("once known, the status is kept across closing and not asked again; the dialog reopens on CLI", async () => {
    fake.on(INSTALLED, true).on(IN_PATH, true);
    const user = userEvent.setup();
    const { reopen } = renderDialog();
    await user.click(navButton("CLI"));
    await waitFor(() => expect(status()).toContain("Installed at"));
    reopen(false);
    reopen(true);
    await flush();
    expect(status()).toContain("Installed at");
    await user.click(navButton("Appearance"));
    await user.click(navButton("CLI"));
    expect(fake.names()).toEqual([INSTALLED, IN_PATH]);
  });

  it("after a failed check, reopening keeps Checking… and selecting CLI again asks again", async () => {
    fake.on(INSTALLED, true).on(IN_PATH, false).once(INSTALLED, reject("boom"));
    const user = userEvent.setup();
    const { reopen } = renderDialog();
    await user.click(navButton("CLI"));
    await flush();
    reopen(false);
    reopen(true);
    await flush();
    expect(status()).toBe("Checking…");
    await user.click(navButton("CLI"));
    await waitFor(() => expect(status()).toContain("Installed at"));
  });
});

describe("install", () => {
  async function openCli(installed: boolean, inPath: boolean) {
    fake.on(INSTALLED, installed).on(IN_PATH, inPath);
    const user = userEvent.setup();
    renderDialog();
    await user.click(navButton("CLI"));
    await waitFor(() => expect(status()).not.toBe("Checking…"));
    fake.calls = [];
    return user;
  }

  it("reads Installing… and cannot be pressed while it runs, then shows the new status", async () => {
    const install = deferred<string>();
    const user = await openCli(false, false);
    fake.on(INSTALL, () => install.promise).on(IN_PATH, true);
    await user.click(actionButton());
    expect(actionButton().textContent).toBe("Installing…");
    expect(actionButton().disabled).toBe(true);
    await user.click(actionButton());
    expect(fake.names()).toEqual([INSTALL]);
    install.resolve("/home/u/.local/bin/trawlex");
    await waitFor(() => expect(actionButton().textContent).toBe("Reinstall"));
    expect(fake.names()).toEqual([INSTALL, IN_PATH]);
    expect(status()).toContain("Installed at");
    expect(pathHint()).toBeNull();
  });

  it("reinstalling keeps Installed at", async () => {
    const user = await openCli(true, true);
    fake.on(INSTALL, "/home/u/.local/bin/trawlex");
    await user.click(actionButton());
    await waitFor(() => expect(fake.names()).toEqual([INSTALL, IN_PATH]));
    await waitFor(() => expect(actionButton().textContent).toBe("Reinstall"));
    expect(status()).toContain("Installed at");
  });

  it.each([INSTALL, IN_PATH])("a failed %s re-enables the button with the status as it was", async (failing) => {
    const user = await openCli(false, false);
    fake.on(INSTALL, "/home/u/.local/bin/trawlex").on(failing, reject("denied"));
    await user.click(actionButton());
    await waitFor(() => expect(actionButton().disabled).toBe(false));
    expect(actionButton().textContent).toBe("Install");
    expect(status()).toBe("Not installed");
    expect(pathHint()).not.toBeNull();
    expect(screen.queryByText(/denied/)).toBeNull();
  });
});
