import { beforeEach, describe, expect, it, vi } from "vitest";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { PipeSourceDialog } from "@/components/sources/PipeSourceDialog";
import { useSourcesStore } from "@/stores/sourcesStore";
import { installFakeShell, settle, type FakeShell } from "../support/fakeShell";
import { deferred } from "../support/deferred";
import { resetStores } from "./support";

let fake: FakeShell;

beforeEach(() => {
  resetStores();
  fake = installFakeShell()
    .on("set_view_filter", 0)
    .on("set_time_filter", 0)
    .on("create_pipe_source", ({ name }: Record<string, unknown>) => ({
      sourceId: `pipe-${String(name)}`,
      socketPath: `/home/u/.trawlex/pipes/${String(name)}.sock`,
    }));
});

function renderDialog(cliInstalled = false) {
  const onOpenChange = vi.fn();
  const onCliInstalled = vi.fn();
  const view = render(
    <PipeSourceDialog open onOpenChange={onOpenChange} cliInstalled={cliInstalled} onCliInstalled={onCliInstalled} />,
  );
  const rerender = (open: boolean, installed = cliInstalled) =>
    view.rerender(
      <PipeSourceDialog open={open} onOpenChange={onOpenChange} cliInstalled={installed} onCliInstalled={onCliInstalled} />,
    );
  return { onOpenChange, onCliInstalled, rerender };
}

const nameField = () => screen.getByLabelText("Name") as HTMLInputElement;
const commandText = () => screen.getByText(/^your-command 2>&1/).textContent;

describe("step name", () => {
  it.each([
    ["", "Name is required"],
    ["   ", "Name is required"],
    ["a".repeat(33), "Max 32 characters"],
    ["my api", "Letters, numbers, - and _ only"],
    ["api/v2", "Letters, numbers, - and _ only"],
  ])("refuses %j with %j and sends nothing", async (name, message) => {
    const user = userEvent.setup();
    renderDialog();
    if (name) await user.type(nameField(), name);
    await user.click(screen.getByRole("button", { name: "Create" }));
    expect(screen.getByText(message)).toBeTruthy();
    expect(nameField().getAttribute("aria-invalid")).toBe("true");
    expect(fake.calls).toEqual([]);
    await user.type(nameField(), "x");
    expect(screen.queryByText(message)).toBeNull();
  });

  it("creates a name of 32 characters, trimmed, on Enter", async () => {
    const name = "a".repeat(32);
    const user = userEvent.setup();
    renderDialog();
    await waitFor(() => expect(document.activeElement).toBe(nameField()));
    await user.type(nameField(), `  ${name} {Enter}`);
    expect(await screen.findByText(`Connect "${name}"`)).toBeTruthy();
    expect(fake.calls[0]).toMatchObject({ cmd: "create_pipe_source", args: { name } });
    expect(useSourcesStore.getState().sources.get(`pipe-${name}`)).toMatchObject({
      name,
      sourceType: "pipe",
      status: "waiting",
      entryCount: 0,
    });
  });

  it("ignores a second Create while the first runs", async () => {
    const answer = deferred<{ sourceId: string; socketPath: string }>();
    fake.on("create_pipe_source", () => answer.promise);
    const user = userEvent.setup();
    renderDialog();
    await user.type(nameField(), "api");
    await user.click(screen.getByRole("button", { name: "Create" }));
    const busy = screen.getByRole("button", { name: "Creating…" }) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    await user.type(nameField(), "{Enter}");
    answer.resolve({ sourceId: "p1", socketPath: "/x/api.sock" });
    expect(await screen.findByText('Connect "api"')).toBeTruthy();
    expect(fake.names().filter((n) => n === "create_pipe_source")).toHaveLength(1);
  });

  it("stays on step name with the back end's text when creation fails", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    fake.on("create_pipe_source", () => {
      throw "Address already in use";
    });
    const user = userEvent.setup();
    renderDialog();
    await user.type(nameField(), "api{Enter}");
    await waitFor(() => expect(error).toHaveBeenCalledWith("Failed to create pipe source:", "Address already in use"));
    expect(screen.getByText("Pipe from terminal")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Create" })).toBeTruthy();
    expect(await screen.findByText("Address already in use")).toBeTruthy();
    expect(useSourcesStore.getState().sources.size).toBe(0);
  });
});

describe("step command", () => {
  async function createPipe(user: ReturnType<typeof userEvent.setup>, name = "api") {
    await user.type(nameField(), `${name}{Enter}`);
    await screen.findByText(`Connect "${name}"`);
  }

  it("shows the nc form without the helper, and the txpipe form after Install", async () => {
    fake.on("install_cli_helper", "/home/u/.local/bin/txpipe").on("check_local_bin_in_path", false);
    const user = userEvent.setup();
    const { onCliInstalled } = renderDialog(false);
    await createPipe(user);
    expect(commandText()).toBe("your-command 2>&1 | nc -N -U ~/.trawlex/pipes/api.sock");
    expect(fake.names()).not.toContain("check_local_bin_in_path");
    expect(screen.getByText("Simplify with txpipe")).toBeTruthy();

    await user.click(screen.getByRole("button", { name: "Install" }));
    await waitFor(() => expect(commandText()).toBe("your-command 2>&1 | txpipe api"));
    expect(onCliInstalled).toHaveBeenCalledTimes(1);
    expect(screen.queryByText("Simplify with txpipe")).toBeNull();
    expect(fake.names().slice(-2)).toEqual(["install_cli_helper", "check_local_bin_in_path"]);
    expect(await screen.findByText(/is in your PATH\./)).toBeTruthy();
  });

  it("keeps the install box when the install fails", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    fake.on("install_cli_helper", () => {
      throw "permission denied";
    });
    const user = userEvent.setup();
    const { onCliInstalled } = renderDialog(false);
    await createPipe(user);
    await user.click(screen.getByRole("button", { name: "Install" }));
    await waitFor(() => expect(error).toHaveBeenCalledWith("Failed to install txpipe:", "permission denied"));
    expect(onCliInstalled).not.toHaveBeenCalled();
    expect(commandText()).toContain("nc -N -U");
    expect((screen.getByRole("button", { name: "Install" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("with the helper installed, notes ~/.local/bin only once PATH is known to lack it", async () => {
    const answer = deferred<boolean>();
    fake.on("check_local_bin_in_path", () => answer.promise);
    const user = userEvent.setup();
    renderDialog(true);
    await createPipe(user);
    expect(commandText()).toBe("your-command 2>&1 | txpipe api");
    expect(screen.queryByText("Simplify with txpipe")).toBeNull();
    expect(screen.queryByText(/is in your PATH\./)).toBeNull();
    answer.resolve(false);
    expect(await screen.findByText(/is in your PATH\./)).toBeTruthy();
  });

  it("shows no PATH note when ~/.local/bin is on PATH", async () => {
    fake.on("check_local_bin_in_path", true);
    const user = userEvent.setup();
    renderDialog(true);
    await createPipe(user);
    await waitFor(() => expect(fake.names()).toContain("check_local_bin_in_path"));
    await settle();
    expect(screen.queryByText(/is in your PATH\./)).toBeNull();
  });

  it("copies the command line and says so", async () => {
    const user = userEvent.setup();
    renderDialog(false);
    await createPipe(user);
    await user.click(screen.getByTitle("Copy command"));
    expect(await navigator.clipboard.readText()).toBe("your-command 2>&1 | nc -N -U ~/.trawlex/pipes/api.sock");
    expect(screen.getByTitle("Copy command").textContent).toBe("Copied");
  });

  it("Done closes; closing resets to an empty step name and keeps the source", async () => {
    const user = userEvent.setup();
    const { onOpenChange, rerender } = renderDialog(false);
    await createPipe(user);
    await user.click(screen.getByRole("button", { name: "Done" }));
    expect(onOpenChange).toHaveBeenCalledWith(false);
    rerender(false);
    rerender(true);
    expect(await screen.findByText("Pipe from terminal")).toBeTruthy();
    expect(nameField().value).toBe("");
    expect(useSourcesStore.getState().sources.has("pipe-api")).toBe(true);
  });
});
