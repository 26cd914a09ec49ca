import { beforeEach, expect, it, vi } from "vitest";
import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { DockerSourceDialog } from "@/components/sources/DockerSourceDialog";
import type { DockerContainerInfo } from "@/bridge/types";
import { useSourcesStore } from "@/stores/sourcesStore";
import { installFakeShell, settle, type FakeShell } from "../support/fakeShell";
import { deferred } from "../support/deferred";
import { resetStores } from "./support";

let fake: FakeShell;

const containers: DockerContainerInfo[] = [
  { id: "0123456789ab", name: "web", image: "nginx:1.27", status: "Up 2 hours" },
  { id: "ba9876543210", name: "db", image: "postgres:16", status: "Up 5 minutes" },
];

beforeEach(() => {
  resetStores();
  fake = installFakeShell().on("set_view_filter", 0).on("set_time_filter", 0);
});

function renderDialog(open = true) {
  const onOpenChange = vi.fn();
  const view = render(<DockerSourceDialog open={open} onOpenChange={onOpenChange} />);
  const setOpen = (next: boolean) => view.rerender(<DockerSourceDialog open={next} onOpenChange={onOpenChange} />);
  return { onOpenChange, setOpen };
}

const attachButton = () => screen.getByRole("button", { name: /^Attach(ing…)?$/ }) as HTMLButtonElement;
const containerButton = (name: string) => screen.getByText(name).closest("button") as HTMLButtonElement;

it("loads the running containers and lists name, image, status and short id", async () => {
  const answer = deferred<DockerContainerInfo[]>();
  fake.on("list_docker_containers", () => answer.promise);
  renderDialog();
  expect(screen.getByText("Loading containers…")).toBeTruthy();
  expect((screen.getByRole("button", { name: "Refresh" }) as HTMLButtonElement).disabled).toBe(true);
  answer.resolve(containers);
  const web = await screen.findByText("web");
  const item = web.closest("button")!;
  expect(item.textContent).toBe("webnginx:1.27 · Up 2 hours0123456789ab");
  expect(attachButton().disabled).toBe(true);
});

it("attaches the selected container and closes", async () => {
  fake.on("list_docker_containers", containers).on("start_docker_source", "dock-1");
  const user = userEvent.setup();
  const { onOpenChange } = renderDialog();
  await screen.findByText("db");
  await user.click(containerButton("db"));
  expect(containerButton("db").getAttribute("aria-pressed")).toBe("true");
  expect(containerButton("web").getAttribute("aria-pressed")).toBe("false");
  await user.click(attachButton());
  await waitFor(() => expect(onOpenChange).toHaveBeenCalledWith(false));
  expect(fake.calls.find((c) => c.cmd === "start_docker_source")?.args).toMatchObject({
    containerId: "ba9876543210",
    containerName: "db",
  });
  expect(useSourcesStore.getState().sources.get("dock-1")).toMatchObject({ name: "db", sourceType: "docker" });
});

it("attaches on a double click, once even while the answer is pending", async () => {
  const answer = deferred<string>();
  fake.on("list_docker_containers", containers).on("start_docker_source", () => answer.promise);
  const user = userEvent.setup();
  const { onOpenChange } = renderDialog();
  await screen.findByText("web");
  await user.dblClick(containerButton("web"));
  expect(attachButton().textContent).toBe("Attaching…");
  await user.dblClick(containerButton("web"));
  await user.click(attachButton());
  expect(fake.names().filter((n) => n === "start_docker_source")).toHaveLength(1);
  answer.resolve("dock-1");
  await waitFor(() => expect(onOpenChange).toHaveBeenCalledWith(false));
});

it("keeps the dialog open and shows the error when attaching fails", async () => {
  fake.on("list_docker_containers", containers).on("start_docker_source", () => {
    throw "No such container: web";
  });
  const user = userEvent.setup();
  const { onOpenChange } = renderDialog();
  await screen.findByText("web");
  await user.click(containerButton("web"));
  await user.click(attachButton());
  expect(await screen.findByText("No such container: web")).toBeTruthy();
  expect(screen.getByText("Make sure Docker is running on your machine.")).toBeTruthy();
  expect(onOpenChange).not.toHaveBeenCalled();
  expect(attachButton().disabled).toBe(false);
});

it("shows the back end's text when Docker cannot be reached, and Try again reloads", async () => {
  fake.once("list_docker_containers", () => {
    throw "Failed to connect to Docker: connection refused";
  });
  fake.on("list_docker_containers", containers);
  const user = userEvent.setup();
  renderDialog();
  expect(await screen.findByText("Could not connect to Docker")).toBeTruthy();
  expect(screen.getByText("Failed to connect to Docker: connection refused")).toBeTruthy();
  await user.click(screen.getByRole("button", { name: "Try again" }));
  expect(await screen.findByText("web")).toBeTruthy();
  expect(fake.names()).toEqual(["list_docker_containers", "list_docker_containers"]);
});

it("says when no container runs and refreshes on request", async () => {
  fake.once("list_docker_containers", []);
  fake.on("list_docker_containers", containers);
  const user = userEvent.setup();
  renderDialog();
  expect(await screen.findByText("No running containers found.")).toBeTruthy();
  const [inBody] = within(screen.getByRole("dialog")).getAllByRole("button", { name: "Refresh" });
  await user.click(inBody);
  expect(await screen.findByText("web")).toBeTruthy();
});

it("reloads on reopening and forgets the earlier selection", async () => {
  fake.on("list_docker_containers", containers);
  const user = userEvent.setup();
  const { setOpen } = renderDialog();
  await screen.findByText("web");
  await user.click(containerButton("web"));
  setOpen(false);
  await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  setOpen(true);
  await screen.findByText("web");
  expect(containerButton("web").getAttribute("aria-pressed")).toBe("false");
  expect(attachButton().disabled).toBe(true);
  expect(fake.names()).toEqual(["list_docker_containers", "list_docker_containers"]);
});

it("drops a listing that answers after the dialog was closed", async () => {
  const late = deferred<DockerContainerInfo[]>();
  fake.once("list_docker_containers", () => late.promise);
  fake.on("list_docker_containers", [containers[1]]);
  const { setOpen } = renderDialog();
  setOpen(false);
  setOpen(true);
  await screen.findByText("db");
  late.resolve(containers);
  await settle();
  expect(screen.queryByText("web")).toBeNull();
});
