import { beforeEach, expect, it, vi } from "vitest";
import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { PageNotices } from "@/components/shell/PageNotices";
import { SourcesPanel } from "@/components/sources/SourcesPanel";
import { useNoticeStore } from "@/stores/noticeStore";
import { installFakeShell } from "../support/fakeShell";
import { addSource, resetStores } from "../sources/support";

beforeEach(() => {
  resetStores();
  useNoticeStore.setState({ notices: [] });
});

it("shows each notice until it is dismissed, and the same failure once", async () => {
  const { addNotice } = useNoticeStore.getState();
  addNotice("Could not open the file:", "File not found: /a.log");
  addNotice("Could not open the file:", "Is a directory (os error 21)");
  addNotice("Could not open the file:", "File not found: /a.log");
  const user = userEvent.setup();
  render(<PageNotices />);
  const shown = () => screen.queryAllByRole("alert").map((n) => n.textContent);
  expect(shown()).toEqual(["Could not open the file: File not found: /a.log", "Could not open the file: Is a directory (os error 21)"]);
  await user.click(within(screen.getAllByRole("alert")[0]).getByRole("button", { name: "Dismiss" }));
  expect(shown()).toEqual(["Could not open the file: Is a directory (os error 21)"]);
  await user.click(screen.getByRole("button", { name: "Dismiss" }));
  expect(screen.queryByTestId("page-notices")).toBeNull();
});

it("a Resume that fails from the source row leaves a notice with the back end's text", async () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  installFakeShell().on("restart_command_source", () => {
    throw "Directory not found: /gone";
  });
  addSource({ id: "c", name: "dev", sourceType: "command", status: "stopped", commandConfig: { name: "dev", command: "make" } });
  const user = userEvent.setup();
  render(
    <>
      <PageNotices />
      <SourcesPanel />
    </>,
  );
  await user.click(within(screen.getByTestId("source-row-c")).getByTitle("Resume command"));
  await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Could not restart dev: Directory not found: /gone"));
});
