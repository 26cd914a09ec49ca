import "./shellHarness";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { AppShell } from "@/components/shell/AppShell";
import type { UpdateInfo } from "@/bridge/shell";
import { installFakeShell, settle, type FakeShell } from "../support/fakeShell";
import { deferred } from "../support/deferred";

const CHECK = "plugin:updater|check";
const INSTALL = "plugin:updater|download_and_install";
const RESTART = "plugin:process|restart";
const MESSAGE = "plugin:dialog|message";

const update = (version: string): UpdateInfo => ({ version, currentVersion: "1.0.0", date: null, body: null });
const fail = (error: unknown) => () => {
  throw error;
};

let fake: FakeShell;

beforeEach(() => {
  fake = installFakeShell();
  vi.spyOn(console, "error").mockImplementation(() => {});
});

const banner = () => screen.queryByTestId("update-banner");
const installButton = () =>
  screen.getByRole("button", { name: /^(Install & Restart|Installing…)$/ }) as HTMLButtonElement;
const updaterCalls = () => fake.names().filter((n) => n.startsWith("plugin:updater") || n.startsWith("plugin:process") || n === MESSAGE);

/** Lets the shell's answers arrive and the page draw what they change. */
const flush = () => act(() => settle());

/** Runs a manual check as the app menu does and waits for it to be answered. */
async function menuCheck() {
  fake.emit("menu:check-updates", null);
  await flush();
}

async function mountWith(answer: unknown) {
  fake.once(CHECK, answer);
  const view = render(<AppShell />);
  await flush();
  return view;
}

describe("update check", () => {
  it("checks once at start and announces the version found", async () => {
    await mountWith(update("1.2.0"));
    expect(updaterCalls()).toEqual([CHECK]);
    expect(banner()?.textContent).toContain("trawlex 1.2.0 is available");
  });

  it.each([
    ["no update", null],
    ["a failed check", fail("network down")],
  ])("at start, %s shows nothing", async (_, answer) => {
    await mountWith(answer);
    expect(banner()).toBeNull();
    expect(updaterCalls()).toEqual([CHECK]);
  });

  it("a manual check that finds nothing says so in a message dialog", async () => {
    await mountWith(null);
    fake.once(CHECK, null);
    await menuCheck();
    expect(fake.calls.filter((c) => c.cmd === MESSAGE).map((c) => c.args)).toEqual([
      { message: "You're up to date!", title: "trawlex", kind: "info" },
    ]);
    expect(banner()).toBeNull();
  });

  it.each([
    ["finds an update", update("1.2.0"), true],
    ["fails", fail(new Error("offline")), false],
  ])("a manual check that %s shows no dialog", async (_, answer, shown) => {
    await mountWith(null);
    fake.once(CHECK, answer);
    await menuCheck();
    expect(updaterCalls()).toEqual([CHECK, CHECK]);
    expect(banner() !== null).toBe(shown);
  });

  it("a dismissed version is not announced again, a newer one is", async () => {
    const user = userEvent.setup();
    await mountWith(update("1.2.0"));
    await user.click(screen.getByRole("button", { name: "Dismiss update" }));
    expect(banner()).toBeNull();
    fake.once(CHECK, update("1.2.0"));
    await menuCheck();
    expect(banner()).toBeNull();
    expect(fake.names()).not.toContain(MESSAGE);
    fake.once(CHECK, update("1.3.0"));
    await menuCheck();
    expect(banner()?.textContent).toContain("trawlex 1.3.0 is available");
  });

  it("stops listening to the menu when unmounted", async () => {
    const view = await mountWith(null);
    view.unmount();
    await menuCheck();
    expect(updaterCalls()).toEqual([CHECK]);
  });
});

describe("install", () => {
  it("downloads, installs and restarts; the button reads Installing… and is disabled meanwhile", async () => {
    const download = deferred<void>();
    const user = userEvent.setup();
    await mountWith(update("1.2.0"));
    fake.on(INSTALL, () => download.promise);
    await user.click(installButton());
    expect(installButton().textContent).toBe("Installing…");
    expect(installButton().disabled).toBe(true);
    await user.click(installButton());
    download.resolve();
    await waitFor(() => expect(updaterCalls()).toEqual([CHECK, INSTALL, RESTART]));
  });

  it.each([
    [INSTALL, new Error("signature mismatch"), "signature mismatch"],
    [INSTALL, "download failed", "download failed"],
    [RESTART, new Error("cannot restart"), "cannot restart"],
  ])("a failing %s shows its text and offers another try", async (failing, error, text) => {
    const user = userEvent.setup();
    await mountWith(update("1.2.0"));
    fake.once(failing, fail(error));
    await user.click(installButton());
    await waitFor(() => expect(banner()?.textContent).toContain(`Update failed: ${text}`));
    expect(installButton().disabled).toBe(false);
    expect(installButton().textContent).toBe("Install & Restart");

    // The next try clears the failure while it runs.
    const retry = deferred<void>();
    fake.once(INSTALL, () => retry.promise);
    await user.click(installButton());
    expect(banner()?.textContent).toContain("trawlex 1.2.0 is available");
    retry.resolve();
    await flush();
  });
});
