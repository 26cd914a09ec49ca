import { beforeEach, describe, expect, it, vi } from "vitest";
import { useState } from "react";
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent, { type UserEvent } from "@testing-library/user-event";
import { FeedbackDialog } from "@/components/feedback/FeedbackDialog";
import { installFakeShell, settle, type FakeShell } from "../support/fakeShell";
import { deferred } from "../support/deferred";

const SUBMIT = "submit_feedback";
const PICK = "plugin:dialog|open";
const ISSUE = { issue_url: "https://tracker.example/issue/1", team_id: "team" };

let fake: FakeShell;

beforeEach(() => {
  fake = installFakeShell().on(SUBMIT, ISSUE);
  vi.spyOn(console, "error").mockImplementation(() => {});
});

const flush = () => act(() => settle());

function Harness() {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        reopen
      </button>
      <FeedbackDialog open={open} onOpenChange={setOpen} />
    </>
  );
}

function renderDialog() {
  // No pause between keystrokes: these forms are typed into a lot.
  const user = userEvent.setup({ delay: null });
  render(<Harness />);
  return user;
}

const dialog = () => within(screen.getByTestId("feedback-dialog"));
const message = () => dialog().getByLabelText("Message") as HTMLTextAreaElement;
const email = () => dialog().getByLabelText(/^Email/) as HTMLInputElement;
const sendButton = () => dialog().getByRole("button", { name: /^(Send Feedback|Sending…)$/ }) as HTMLButtonElement;
const cancelButton = () => dialog().getByRole("button", { name: "Cancel" }) as HTMLButtonElement;
const pressed = () => dialog().getAllByRole("button", { pressed: true }).map((b) => b.textContent);
const attached = () => dialog().queryAllByRole("listitem").map((li) => li.textContent);
const reject = (error: unknown) => () => {
  throw error;
};

async function reopen(user: UserEvent) {
  await user.click(screen.getByRole("button", { name: "reopen" }));
}

describe("form", () => {
  it("opens empty with Bug Report selected and the message focused", () => {
    renderDialog();
    expect(screen.getByText("Send Feedback", { selector: "h2" })).toBeTruthy();
    expect(pressed()).toEqual(["Bug Report"]);
    expect(document.activeElement).toBe(message());
    expect(sendButton().disabled).toBe(true);
  });

  it.each([
    ["", true],
    ["   ", true],
    [" \n\t ", true],
    [" x ", false],
  ])("a message of %j leaves Send Feedback disabled: %s", async (text, disabled) => {
    const user = renderDialog();
    if (text) await user.type(message(), text);
    expect(sendButton().disabled).toBe(disabled);
  });

  it("selects one category at a time", async () => {
    const user = renderDialog();
    await user.click(dialog().getByRole("button", { name: "Feature Request" }));
    expect(pressed()).toEqual(["Feature Request"]);
    await user.click(dialog().getByRole("button", { name: "General" }));
    expect(pressed()).toEqual(["General"]);
  });
});

describe("attachments", () => {
  it("asks for several files and attaches each path once, in the order chosen", async () => {
    const user = renderDialog();
    fake
      .once(PICK, ["/var/log/app.log", "/tmp/trace.txt"])
      .once(PICK, "/var/log/app.log")
      .once(PICK, null)
      .once(PICK, ["/tmp/trace.txt", "/home/u/shot.png"]);
    for (let i = 0; i < 4; i++) {
      await user.click(dialog().getByRole("button", { name: "+ Add files" }));
      await flush();
    }
    expect(fake.calls.filter((c) => c.cmd === PICK).map((c) => c.args)).toEqual(Array(4).fill({ multiple: true }));
    expect(attached()).toEqual(["app.log", "trace.txt", "shot.png"]);
    await user.click(dialog().getByRole("button", { name: "Remove trace.txt" }));
    expect(attached()).toEqual(["app.log", "shot.png"]);
  });
});

describe("sending", () => {
  it("sends the fields as typed, disables both buttons meanwhile, then thanks", async () => {
    const answer = deferred<unknown>();
    fake.on(SUBMIT, () => answer.promise).once(PICK, ["/var/log/app.log"]);
    const user = renderDialog();
    await user.type(email(), "not-an-address");
    await user.click(dialog().getByRole("button", { name: "Feature Request" }));
    await user.type(message(), "  It crashed  ");
    await user.click(dialog().getByRole("button", { name: "+ Add files" }));
    await flush();
    await user.click(sendButton());
    expect(fake.calls.find((c) => c.cmd === SUBMIT)?.args).toEqual({
      message: "  It crashed  ",
      category: "Feature Request",
      filePaths: ["/var/log/app.log"],
      email: "not-an-address",
    });
    expect(sendButton().textContent).toBe("Sending…");
    expect(sendButton().disabled).toBe(true);
    expect(cancelButton().disabled).toBe(true);
    answer.resolve(ISSUE);
    await waitFor(() => expect(dialog().getByText("Thanks! Your feedback has been submitted.")).toBeTruthy());
    expect(dialog().getAllByRole("button").map((b) => b.textContent)).toEqual(["", "Close"]);
  });

  it("sends an empty e-mail address when none was typed", async () => {
    const user = renderDialog();
    await user.type(message(), "hello");
    await user.click(sendButton());
    expect(fake.calls.find((c) => c.cmd === SUBMIT)?.args.email).toBe("");
  });

  it.each([
    ["Feedback is not configured", "Feedback is not configured"],
    ["Linear request failed: timeout", "Linear request failed: timeout"],
    [new Error("boom"), "Something went wrong. Please try again."],
    [{ code: 1 }, "Something went wrong. Please try again."],
  ])("a rejection %j shows %j and keeps the form for another try", async (rejection, shown) => {
    fake.once(SUBMIT, reject(rejection));
    const user = renderDialog();
    await user.type(message(), "It crashed");
    await user.click(sendButton());
    await waitFor(() => expect(dialog().getByRole("alert").textContent).toBe(shown));
    expect(message().value).toBe("It crashed");
    expect(sendButton().disabled).toBe(false);
    await user.click(sendButton());
    await waitFor(() => expect(dialog().getByText("Thanks! Your feedback has been submitted.")).toBeTruthy());
  });

  it("an empty error text shows no error line", async () => {
    fake.once(SUBMIT, reject(""));
    const user = renderDialog();
    await user.type(message(), "It crashed");
    await user.click(sendButton());
    await waitFor(() => expect(sendButton().textContent).toBe("Send Feedback"));
    expect(dialog().queryByRole("alert")).toBeNull();
  });
});

describe("closing", () => {
  const ways: [string, (user: UserEvent) => Promise<void>][] = [
    ["Cancel", (user) => user.click(cancelButton())],
    ["the header's Close", (user) => user.click(dialog().getByRole("button", { name: "Close" }))],
    ["Escape", (user) => user.keyboard("{Escape}")],
  ];

  it.each(ways)("by %s after an error resets the form", async (_, close) => {
    fake.once(SUBMIT, reject("Linear API error: []")).once(PICK, "/tmp/a.log");
    const user = renderDialog();
    await user.type(email(), "me@x.io");
    await user.click(dialog().getByRole("button", { name: "General" }));
    await user.click(dialog().getByRole("button", { name: "+ Add files" }));
    await user.type(message(), "It crashed");
    await user.click(sendButton());
    await waitFor(() => expect(dialog().getByRole("alert")).toBeTruthy());
    await close(user);
    await waitFor(() => expect(screen.queryByTestId("feedback-dialog")).toBeNull());
    await reopen(user);
    expect(message().value).toBe("");
    expect(email().value).toBe("");
    expect(pressed()).toEqual(["Bug Report"]);
    expect(attached()).toEqual([]);
    expect(dialog().queryByRole("alert")).toBeNull();
  });

  it.each([
    ["success", (d: ReturnType<typeof deferred<unknown>>) => d.resolve(ISSUE)],
    ["failure", (d: ReturnType<typeof deferred<unknown>>) => d.reject("Upload failed for /tmp/a.log: gone")],
  ])("an answer (%s) that arrives after closing leaves the new form alone", async (_, settleAnswer) => {
    const answer = deferred<unknown>();
    fake.once(SUBMIT, () => answer.promise);
    const user = renderDialog();
    await user.type(message(), "It crashed");
    await user.click(sendButton());
    await user.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByTestId("feedback-dialog")).toBeNull());
    await reopen(user);
    await user.type(message(), "Second try");
    settleAnswer(answer);
    await flush();
    expect(dialog().queryByText("Thanks! Your feedback has been submitted.")).toBeNull();
    expect(dialog().queryByRole("alert")).toBeNull();
    expect(message().value).toBe("Second try");
    expect(sendButton().textContent).toBe("Send Feedback");
    expect(sendButton().disabled).toBe(false);
  });

  it("files chosen after closing are not attached to the next form", async () => {
    const chosen = deferred<unknown>();
    fake.once(PICK, () => chosen.promise);
    const user = renderDialog();
    await user.click(dialog().getByRole("button", { name: "+ Add files" }));
    await user.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByTestId("feedback-dialog")).toBeNull());
    await reopen(user);
    chosen.resolve(["/tmp/late.log"]);
    await flush();
    expect(attached()).toEqual([]);
  });
});
