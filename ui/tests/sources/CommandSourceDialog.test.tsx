import { beforeEach, expect, it, vi } from "vitest";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { CommandSourceDialog } from "@/components/sources/CommandSourceDialog";
import { useSourcesStore } from "@/stores/sourcesStore";
import { installFakeShell, settle, type FakeShell } from "../support/fakeShell";
import { deferred } from "../support/deferred";
import { addSource, resetStores } from "./support";

let fake: FakeShell;

beforeEach(() => {
  resetStores();
  fake = installFakeShell().on("set_view_filter", 0).on("set_time_filter", 0);
});

function renderDialog(editTarget?: Parameters<typeof CommandSourceDialog>[0]["editTarget"]) {
  const onOpenChange = vi.fn();
  render(<CommandSourceDialog open onOpenChange={onOpenChange} editTarget={editTarget} />);
  return onOpenChange;
}

const field = (label: RegExp | string) => screen.getByLabelText(label) as HTMLInputElement;
const runButton = () => screen.getByRole("button", { name: /^(Run|Starting…)$/ }) as HTMLButtonElement;

it("starts empty with the name field focused", async () => {
  renderDialog();
  expect(screen.getByText("Run Command")).toBeTruthy();
  expect([field(/^Name/).value, field("Command").value, field(/^Working Directory/).value]).toEqual(["", "", ""]);
  await waitFor(() => expect(document.activeElement).toBe(field(/^Name/)));
});

it("keeps Run disabled for a command of blanks, and Enter then does nothing", async () => {
  const user = userEvent.setup();
  renderDialog();
  await user.type(field("Command"), "   ");
  expect(runButton().disabled).toBe(true);
  await user.type(field("Command"), "{Enter}");
  await settle();
  expect(fake.calls).toEqual([]);
});

it("runs a command with a blank name under its command text and closes", async () => {
  fake.on("start_command_source", "cmd-1");
  const user = userEvent.setup();
  const onOpenChange = renderDialog();
  await user.type(field(/^Name/), "   ");
  await user.type(field("Command"), "  npm run dev ");
  await user.type(field(/^Working Directory/), "  {Enter}");
  await waitFor(() => expect(onOpenChange).toHaveBeenCalledWith(false));
  expect(fake.calls[0]).toMatchObject({
    cmd: "start_command_source",
    args: { name: null, command: "npm run dev", cwd: null },
  });
  const record = useSourcesStore.getState().sources.get("cmd-1");
  expect(record).toMatchObject({ name: "npm run dev", status: "active", commandConfig: { name: "npm run dev", command: "npm run dev" } });
});

it("ignores a second submit while the first is running", async () => {
  const answer = deferred<string>();
  fake.on("start_command_source", () => answer.promise);
  const user = userEvent.setup();
  const onOpenChange = renderDialog();
  await user.type(field("Command"), "make watch");
  await user.click(runButton());
  expect(runButton().textContent).toBe("Starting…");
  expect(runButton().disabled).toBe(true);
  await user.type(field("Command"), "{Enter}");
  await settle();
  expect(fake.names()).toEqual(["start_command_source"]);
  answer.resolve("cmd-1");
  await waitFor(() => expect(onOpenChange).toHaveBeenCalledWith(false));
  expect(fake.names().filter((n) => n === "start_command_source")).toHaveLength(1);
});

it("stays open after a failed start and shows the back end's text until the next try", async () => {
  const error = vi.spyOn(console, "error").mockImplementation(() => {});
  fake.once("start_command_source", () => {
    throw "Directory not found: /nope";
  });
  const user = userEvent.setup();
  const onOpenChange = renderDialog();
  await user.type(field("Command"), "ls{Enter}");
  expect((await screen.findByRole("alert")).textContent).toBe("Directory not found: /nope");
  expect(onOpenChange).not.toHaveBeenCalledWith(false);
  expect(error).toHaveBeenCalledWith("Failed to start command source:", "Directory not found: /nope");
  expect(useSourcesStore.getState().sources.size).toBe(0);
  expect(runButton().disabled).toBe(false);
  fake.on("start_command_source", "cmd-1");
  await user.click(runButton());
  await waitFor(() => expect(onOpenChange).toHaveBeenCalledWith(false));
  expect(screen.queryByRole("alert")).toBeNull();
});

it("edits and restarts the target source under its id", async () => {
  addSource({ id: "c", name: "api", sourceType: "command", status: "stopped", commandConfig: { name: "api", command: "node a.js", cwd: "/a" } });
  const answer = deferred<null>();
  fake.on("restart_command_source", () => answer.promise);
  const user = userEvent.setup();
  const onOpenChange = renderDialog({ sourceId: "c", name: "api", command: "node a.js", cwd: "/a" });
  expect(screen.getByText("Edit Command")).toBeTruthy();
  expect(field(/^Working Directory/).value).toBe("/a");
  await user.clear(field(/^Working Directory/));
  await user.clear(field(/^Name/));
  await user.type(field(/^Name/), " api2 ");
  await user.click(screen.getByRole("button", { name: "Save & Restart" }));
  expect(screen.getByRole("button", { name: "Restarting…" })).toBeTruthy();
  answer.resolve(null);
  await waitFor(() => expect(onOpenChange).toHaveBeenCalledWith(false));
  expect(fake.calls[0].args).toMatchObject({ sourceId: "c", name: "api2", command: "node a.js", cwd: null });
  expect(useSourcesStore.getState().sources.get("c")).toMatchObject({
    name: "api2",
    status: "active",
    commandConfig: { name: "api2", command: "node a.js" },
  });
  expect(useSourcesStore.getState().sources.get("c")?.commandConfig?.cwd).toBeUndefined();
});

it("empties its fields when closed", async () => {
  const user = userEvent.setup();
  const onOpenChange = vi.fn();
  const { rerender } = render(<CommandSourceDialog open onOpenChange={onOpenChange} />);
  await user.type(field("Command"), "ls");
  await user.click(screen.getByRole("button", { name: "Cancel" }));
  expect(onOpenChange).toHaveBeenCalledWith(false);
  rerender(<CommandSourceDialog open={false} onOpenChange={onOpenChange} />);
  rerender(<CommandSourceDialog open onOpenChange={onOpenChange} />);
  expect((await screen.findByLabelText("Command") as HTMLInputElement).value).toBe("");
});
