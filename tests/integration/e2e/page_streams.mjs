// Streamed sources in the page: a pipe fed through `nc -N -U` and through the installed `txpipe`,
// a command stopped and restarted, and the Docker dialog.
import { execFile } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { Key } from "selenium-webdriver";
import {
  chooseAddSource,
  clickSourceAction,
  removeAllSources,
  renderedRowTexts,
  sourceRowNamed,
  sourceRows,
} from "./page_actions.mjs";
import { DIALOG, attempt, byFieldLabel, byText, byTextContaining, click, findShown, screenshot, waitFor, waitGone } from "./ui.mjs";

// Runs a shell line with the runner's environment (HOME and PATH of the test home); resolves with
// its output, rejects on a non-zero exit.
function sh(line, deadlineMs = 15000) {
  return new Promise((resolve, reject) => {
    execFile("sh", ["-c", line], { timeout: deadlineMs }, (error, stdout, stderr) => {
      if (error) reject(new Error(`${line}: ${error.message} ${stderr}`));
      else resolve(stdout);
    });
  });
}

async function dialogText(driver) {
  return (await findShown(driver, DIALOG)).getText();
}

async function waitForRowText(driver, text, deadlineMs = 10000) {
  return waitFor(`a row with "${text}"`, async () => (await renderedRowTexts(driver)).some((t) => t && t.includes(text)), deadlineMs);
}

export async function streamScenarios(ctx) {
  const { driver, check, work, home } = ctx;

  // Pipe: name it, get the nc command, feed it; then install txpipe and feed through that.
  const socket = join(home, ".trawlex", "pipes", "api.sock");
  await attempt(check, "pipe dialog: a bad name is refused with its message", async () => {
    await chooseAddSource(driver, "Pipe from terminal", "Pipe from terminal");
    const name = await findShown(driver, byFieldLabel("Name"));
    await name.sendKeys("bad name!");
    await click(driver, byText("Create", "button"));
    await findShown(driver, byText("Letters, numbers, - and _ only"), 3000);
  });
  await screenshot(driver, work, "page-dialog-pipe");
  await attempt(check, "pipe dialog: Create shows the nc command for the socket", async () => {
    const name = await findShown(driver, byFieldLabel("Name"));
    await name.clear();
    await name.sendKeys("api", Key.ENTER);
    await findShown(driver, byText('Connect "api"'), 10000);
    const text = await dialogText(driver);
    if (!text.includes("your-command 2>&1 | nc -N -U ~/.trawlex/pipes/api.sock")) throw new Error(text);
    const row = await sourceRowNamed(driver, "api");
    if (!existsSync(socket)) throw new Error(`no socket at ${socket}; row ${JSON.stringify(row)}`);
    return row;
  });
  await screenshot(driver, work, "page-dialog-pipe-connect");
  await attempt(check, "pipe: the command the dialog shows ends, and its lines arrive as rows", async () => {
    // Run as pasted, with `your-command` replaced: it must end once its input ends (sh's deadline).
    const shown = (await dialogText(driver)).match(/your-command 2>&1 \| nc [^\n]*?\.sock/)?.[0];
    if (!shown) throw new Error("no command line in the dialog");
    await sh(shown.replace("your-command", "printf 'pipe line one via nc\\npipe line two via nc\\n'"));
    await waitForRowText(driver, "pipe line two via nc");
  });
  await attempt(check, "pipe dialog stays open while the first lines arrive", async () => {
    const text = await dialogText(driver);
    if (!text.includes('Connect "api"')) throw new Error(text);
  });
  await attempt(check, "pipe: the source row shows its name beside the status", async () => {
    const row = await sourceRowNamed(driver, "api");
    if (row.nameWidth < 10) throw new Error(`name squeezed to ${row.nameWidth}px by status ${JSON.stringify(row.status)}`);
  });
  await screenshot(driver, work, "page-pipe-after-nc");
  // A second pipe, from the sources panel's menu, to install txpipe from its dialog.
  let txName = "api";
  if ((await driver.findElements(DIALOG)).length === 0) {
    txName = "worker";
    await attempt(check, "pipe dialog from the sources panel: Create", async () => {
      await chooseAddSource(driver, "Pipe from terminal", "Pipe from terminal");
      await (await findShown(driver, byFieldLabel("Name"))).sendKeys(txName, Key.ENTER);
      await findShown(driver, byText(`Connect "${txName}"`), 10000);
    });
  }
  await attempt(check, "pipe dialog: Install puts txpipe in ~/.local/bin and the command uses it", async () => {
    await click(driver, byText("Install", "button"));
    await waitFor("the txpipe command line", async () => (await dialogText(driver)).includes(`your-command 2>&1 | txpipe ${txName}`), 10000);
    if (!existsSync(join(home, ".local", "bin", "txpipe"))) throw new Error("txpipe not installed");
    const text = await dialogText(driver);
    if (text.includes("Make sure ~/.local/bin is in your PATH")) throw new Error(`PATH hint shown though it is in PATH: ${text}`);
  });
  await screenshot(driver, work, "page-dialog-pipe-installed");
  await attempt(check, "pipe: lines sent through txpipe arrive as rows", async () => {
    await sh(`command -v txpipe && printf 'pipe line via txpipe\\n' | txpipe ${txName}`);
    await waitForRowText(driver, "pipe line via txpipe");
  });
  await attempt(check, "pipe dialog: Done closes it", async () => {
    await click(driver, byText("Done", "button"));
    await waitGone(driver, DIALOG, 5000);
  });
  await screenshot(driver, work, "page-pipe-rows");
  await attempt(check, "the sources are removed through their rows", () => removeAllSources(driver));

  // Command: run, stop (no more lines), restart (lines again).
  const command = "i=0; while :; do i=$((i+1)); echo \"tick $i\"; sleep 0.2; done";
  let sourceId;
  await attempt(check, "command dialog: Run starts the command and its lines arrive", async () => {
    await chooseAddSource(driver, "Run command", "Run Command");
    await findShown(driver, byText("Run Command"));
    await (await findShown(driver, byFieldLabel("Name"))).sendKeys("ticker");
    await (await findShown(driver, byFieldLabel("Command"))).sendKeys(command);
    await (await findShown(driver, byFieldLabel("Working Directory"))).sendKeys(work);
    await screenshot(driver, work, "page-dialog-command");
    await click(driver, byText("Run", "button"));
    await waitGone(driver, DIALOG, 10000);
    await waitForRowText(driver, "tick 3");
    sourceId = (await sourceRowNamed(driver, "ticker")).id;
  });
  const lastTick = async () => {
    const texts = await renderedRowTexts(driver);
    return Math.max(0, ...texts.map((t) => Number((t && t.match(/tick (\d+)/)?.[1]) ?? 0)));
  };
  const countOf = async () => Number(((await sourceRows(driver)).find((r) => r.id === sourceId)?.status ?? "").replace(/\D/g, "") || 0);
  await attempt(check, "command: Stop stops it (status Stopped, no more lines)", async () => {
    await clickSourceAction(driver, sourceId, "Stop command");
    await waitFor("status Stopped", async () => (await sourceRows(driver)).find((r) => r.id === sourceId)?.status === "Stopped", 10000);
    const rowsNow = () => driver.executeScript(`return document.querySelectorAll('[data-testid="table-body"] [data-index]').length`);
    // The lines indexed before the stop reach the table with the next refresh of the counts (at most
    // every 250 ms), which can come after the status: the rows settle first.
    let settled = -1;
    let since = Date.now();
    await waitFor("the rows settled after Stop", async () => {
      const n = await rowsNow();
      if (n !== settled) {
        settled = n;
        since = Date.now();
        return false;
      }
      return Date.now() - since >= 600;
    }, 10000);
    const at = await lastTick();
    const total = await rowsNow();
    // Lines would come every 200 ms; a second with no new row means it is stopped.
    const end = Date.now() + 1000;
    while (Date.now() < end) {
      const now = await rowsNow();
      if (now !== total) throw new Error(`rows grew from ${total} to ${now} after Stop (last tick ${at})`);
      await new Promise((r) => setTimeout(r, 200));
    }
  });
  await screenshot(driver, work, "page-command-stopped");
  await attempt(check, "command: Restart runs it again (new lines arrive)", async () => {
    const before = await driver.executeScript(`return document.querySelectorAll('[data-testid="table-body"] [data-index]').length`);
    await clickSourceAction(driver, sourceId, "Restart command");
    await waitFor("status no longer Stopped", async () => (await sourceRows(driver)).find((r) => r.id === sourceId)?.status !== "Stopped", 10000);
    await waitFor("rows after the restart", async () => {
      const now = await driver.executeScript(`return document.querySelectorAll('[data-testid="table-body"] [data-index]').length`);
      return now >= before + 3;
    }, 10000);
  });
  await attempt(check, "command: the source row's count follows its own lines", async () => {
    await waitFor("count > 3", async () => (await countOf()) > 3, 5000);
  });
  await screenshot(driver, work, "page-command-running");
  await attempt(check, "command: Stop after the restart stops it again", async () => {
    await clickSourceAction(driver, sourceId, "Stop command");
    await waitFor("status Stopped", async () => (await sourceRows(driver)).find((r) => r.id === sourceId)?.status === "Stopped", 10000);
  });
  await attempt(check, "the sources are removed through their rows", () => removeAllSources(driver));

  // Docker: the dialog opens and says what it found (no daemon is expected here), and closes.
  await attempt(check, "Docker dialog opens and settles (containers or the Docker hint)", async () => {
    await chooseAddSource(driver, "Docker container", "Docker Container");
    await findShown(driver, byText("Attach to Container"));
    await waitFor("loading finished", async () => !(await dialogText(driver)).includes("Loading containers…"), 15000);
    return dialogText(driver);
  }).then((text) => text && console.log(`  docker dialog: ${JSON.stringify(text)}`));
  await screenshot(driver, work, "page-dialog-docker");
  await attempt(check, "Escape closes the Docker dialog", async () => {
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitGone(driver, DIALOG, 5000);
  });
  await attempt(check, "the Docker hint is given when there is no daemon", async () => {
    if (await sh("docker info >/dev/null 2>&1 && echo yes || echo no").then((s) => s.trim() === "yes")) return;
    await chooseAddSource(driver, "Docker container", "Docker Container");
    await findShown(driver, byTextContaining("Make sure Docker is running on your machine."), 15000);
    await click(driver, byText("Cancel", "button")).catch(() => driver.actions().sendKeys(Key.ESCAPE).perform());
    await waitGone(driver, DIALOG, 5000);
  });
}
