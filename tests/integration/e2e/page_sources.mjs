// The level column follows the sources a tab shows, and a failed open tells the user why.
import { join } from "node:path";
import { Key } from "selenium-webdriver";
import { chooseAddSource, clickSourceAction, openFile, removeAllSources, sourceRowNamed, sourceRows, waitForRows } from "./page_actions.mjs";
import { tabNames } from "./page_tabs.mjs";
import { DIALOG, attempt, byFieldLabel, byLabel, byRole, byText, byTitle, click, findShown, screenshot, waitFor, waitGone } from "./ui.mjs";

// Whether the table's header has a Level column and the sidebar a level filter (null: no header).
const levelsShown = (driver) =>
  driver.executeScript(`
    const header = document.querySelector('[data-testid="column-header"]');
    return { column: header ? [...header.children].some((c) => c.textContent === 'Level') : null,
             panel: document.querySelector('section[aria-label="Log level"]') !== null };`);

async function waitForLevels(driver, want) {
  let last = null;
  await waitFor(`Level column and level filter ${want ? "shown" : "gone"}`, async () => {
    last = await levelsShown(driver);
    return last.column === want && last.panel === want;
  }, 10000).catch((e) => {
    throw new Error(`${e.message}; saw ${JSON.stringify(last)}`);
  });
}

async function newTab(driver) {
  const before = (await tabNames(driver)).length;
  await click(driver, byTitle("New tab"));
  await waitFor("the new tab is selected", async () => {
    const tabs = await tabNames(driver);
    return tabs.length === before + 1 && tabs[tabs.length - 1].selected;
  }, 5000);
}

async function selectTab(driver, index) {
  await (await driver.findElements(byRole("tab")))[index].click();
  await waitFor(`tab ${index + 1} selected`, async () => (await tabNames(driver))[index]?.selected, 5000);
}

async function closeTabsButFirst(driver) {
  while ((await tabNames(driver)).length > 1) {
    const count = (await tabNames(driver)).length;
    await selectTab(driver, count - 1);
    const tabs = await driver.findElements(byRole("tab"));
    await (await tabs[count - 1].findElement(byLabel("Close tab"))).click();
    await waitFor("one tab fewer", async () => (await tabNames(driver)).length === count - 1, 5000);
  }
}

async function hideInTab(driver, name) {
  await click(driver, byLabel(`${name} active in this tab`));
  await waitFor(`${name} hidden`, async () => {
    const row = (await sourceRows(driver)).find((r) => r.name === name);
    return row && (await driver.executeScript(`return document.querySelector('[data-testid="source-row-${row.id}"]').hasAttribute('data-hidden')`));
  }, 5000);
}

/** The texts of the notices shown under the title bar. */
const noticeTexts = (driver) =>
  driver.executeScript(`return [...document.querySelectorAll('[data-testid="page-notices"] [role="alert"]')].map((n) => n.textContent)`);

export async function sourceScenarios(ctx) {
  const { driver, check, data, work } = ctx;
  // Each file with its format's label and the rows shown once it is in.
  const formats = [
    ["apache_error.log", "Apache Error", 3],
    ["stack.log", "Java", 5],
    ["plain.log", "Plain Text", 7],
  ];

  await attempt(check, "sources: an Apache error log, a Java log, then a plain-text log keep the Level column", async () => {
    for (const [file, label, rows] of formats) {
      await openFile(ctx, join(data, file));
      await waitFor(`${file} detected as ${label}`, async () => (await sourceRowNamed(driver, file)).format === label, 10000);
      // The next open must not race the empty state going away.
      await waitForRows(driver, rows);
    }
    await waitForLevels(driver, true);
  });
  await screenshot(driver, work, "page-sources-levels");

  await attempt(check, "sources: a tab showing only the plain source has no Level column; the first tab keeps it", async () => {
    await newTab(driver);
    await waitForLevels(driver, true);
    await hideInTab(driver, "apache_error.log");
    await hideInTab(driver, "stack.log");
    await waitForLevels(driver, false);
    await selectTab(driver, 0);
    await waitForLevels(driver, true);
  });

  await attempt(check, "sources: after the plain source is removed, a new tab shows levels", async () => {
    const plain = await sourceRowNamed(driver, "plain.log");
    await clickSourceAction(driver, plain.id, "Remove source");
    await waitFor("the plain source goes", async () => !(await sourceRows(driver)).some((r) => r.id === plain.id), 10000);
    await newTab(driver);
    await waitForLevels(driver, true);
  });
  await attempt(check, "sources: the extra tabs close and the sources are removed", async () => {
    await closeTabsButFirst(driver);
    await removeAllSources(driver);
  });

  // Failed opens: the back end's text where the user acted, and nothing listed.
  const missing = join(work, "does_not_exist.log");
  await attempt(check, "sources: a missing file leaves a notice with the back end's text until dismissed", async () => {
    await openFile(ctx, missing);
    const texts = await waitFor("the notice", async () => {
      const t = await noticeTexts(driver);
      return t.length ? t : null;
    }, 10000);
    if (!texts.some((t) => t.includes(`File not found: ${missing}`))) throw new Error(JSON.stringify(texts));
    if ((await sourceRows(driver)).length !== 0) throw new Error("a source row for the missing file");
  });
  await screenshot(driver, work, "page-sources-notice");
  await attempt(check, "sources: a directory gives its own notice", async () => {
    await openFile(ctx, data);
    await waitFor("the directory's notice", async () => (await noticeTexts(driver)).some((t) => t.includes("Is a directory")), 10000);
  });
  await attempt(check, "sources: Dismiss closes the notices", async () => {
    for (;;) {
      const buttons = await driver.findElements(byLabel("Dismiss"));
      if (buttons.length === 0) break;
      await buttons[0].click();
      await waitFor("one notice fewer", async () => (await driver.findElements(byLabel("Dismiss"))).length < buttons.length, 5000);
    }
  });

  // An open that succeeded but whose reads fail (this is the app's own memory, which reads EIO at
  // its start): the row says so instead of loading for good.
  await attempt(check, "sources: a file whose reads fail is listed with Error and the reason", async () => {
    await openFile(ctx, "/proc/self/mem");
    const row = await waitFor("the failed file's row", async () => {
      const r = (await sourceRows(driver)).find((s) => s.name === "mem");
      return r && r.status.startsWith("Error") ? r : null;
    }, 10000);
    if (row.status !== "Error · Input/output error (os error 5)") throw new Error(JSON.stringify(row));
    await removeAllSources(driver);
  });

  let pipeError = null;
  await attempt(check, "sources: a pipe name in use keeps the pipe dialog open with the back end's text", async () => {
    for (let round = 0; round < 2; round++) {
      await chooseAddSource(driver, "Pipe from terminal", "Pipe from terminal");
      await (await findShown(driver, byFieldLabel("Name"))).sendKeys("twice", Key.ENTER);
      if (round === 0) {
        await findShown(driver, byText('Connect "twice"'), 10000);
        await click(driver, byText("Done", "button"));
        await waitGone(driver, DIALOG, 5000);
      }
    }
    pipeError = await waitFor("the error under the name", async () => {
      const p = await driver.findElements(byRole("dialog"));
      if (!p.length) return null;
      const text = await driver.executeScript(`return document.querySelector('[role="dialog"] input[aria-invalid="true"] ~ p')?.textContent ?? null`);
      return text;
    }, 10000);
    await findShown(driver, byText("Pipe from terminal"));
    if ((await sourceRows(driver)).filter((r) => r.name === "twice").length !== 1) throw new Error("not one source row for the pipe");
  });
  if (pipeError) console.log(`  pipe name in use: ${JSON.stringify(pipeError)}`);
  await screenshot(driver, work, "page-sources-pipe-in-use");
  await driver.actions().sendKeys(Key.ESCAPE).perform().catch(() => {});
  await attempt(check, "sources: the pipe is removed", () => removeAllSources(driver));
}
