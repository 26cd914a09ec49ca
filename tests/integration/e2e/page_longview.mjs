// A 1,200,000-line file: more rows than a layout can be tall at 32 px a row. The end of the scroll
// range, the End key and Tail mode all reach its last line, and the middle shows the middle.
import { appendFileSync, openSync, closeSync, writeSync } from "node:fs";
import { join } from "node:path";
import { Key } from "selenium-webdriver";
import { consecutiveLines, fetchedRowsInView, following, openFile, removeAllSources, scrollTable, sourceRowNamed, tailButton, turnTailOff, visibleRows } from "./page_actions.mjs";
import { attempt, byTestId, findShown, screenshot, waitFor } from "./ui.mjs";

const LINES = 1_200_000;
// WebKit clamps a box's height here; the table must stay below it to reach its end.
const LAYOUT_LIMIT = 33_554_432;

// Short lines shaped like the big file's, so the format found is the same.
const lineText = (n) => `2026-03-15T10:00:00.000Z INFO worker-${n % 7} line ${n} of the long file`;
const lineNumber = (text) => Number(text?.match(/line (\d+) of the long file/)?.[1] ?? NaN);

function writeLongFile(path) {
  const fd = openSync(path, "w");
  try {
    const chunk = 50_000;
    for (let from = 1; from <= LINES; from += chunk) {
      const lines = [];
      for (let n = from; n < from + chunk && n <= LINES; n++) lines.push(lineText(n));
      writeSync(fd, `${lines.join("\n")}\n`);
    }
  } finally {
    closeSync(fd);
  }
}

/** The rows in view once all are fetched, consecutive, with row index i holding line i + 1. */
async function settledRows(driver, what, deadlineMs = 10000) {
  return waitFor(`${what}: rows fetched in view`, async () => {
    const v = await fetchedRowsInView(driver);
    return v && { ...v, numbers: consecutiveLines(v, lineNumber) };
  }, deadlineMs);
}

/** Waits until line `n` is the last row in view and drawn whole inside the viewport. */
async function lastLineInView(driver, n, what) {
  return waitFor(what, async () => {
    const v = await settledRows(driver, what);
    const last = v.rows[v.rows.length - 1];
    const box = await driver.executeScript(
      `return document.querySelector('[data-testid="table-body"]').getBoundingClientRect().bottom`);
    return v.numbers[v.numbers.length - 1] === n && last.top + last.height <= box + 1 ? v : null;
  }, 15000);
}

export async function longViewScenario(ctx) {
  const { driver, check, work } = ctx;
  const path = join(work, "long.log");
  writeLongFile(path);

  await attempt(check, "1,200,000-line file: opens and the source row counts every line", async () => {
    await openFile(ctx, path);
    await settledRows(driver, "top", 15000);
    await waitFor("count 1,200,000", async () => {
      const r = await sourceRowNamed(driver, "long.log");
      return r.status.replace(/\D/g, "") === String(LINES) ? r : null;
    }, 120000);
    await turnTailOff(driver);
  });
  await attempt(check, "1,200,000-line file: the table's scroll height stays below the layout limit", async () => {
    const v = await visibleRows(driver);
    if (!(v.scrollHeight > v.clientHeight && v.scrollHeight < LAYOUT_LIMIT)) throw new Error(`scrollHeight ${v.scrollHeight}`);
  });
  await attempt(check, "1,200,000-line file: the middle of the scroll range shows the middle lines", async () => {
    await scrollTable(driver, 0.5);
    const v = await settledRows(driver, "middle");
    if (Math.abs(v.numbers[0] - LINES / 2) > LINES / 50) throw new Error(`middle shows lines ${v.numbers[0]}…`);
  });
  await attempt(check, "1,200,000-line file: the end of the scroll range shows the last line whole", async () => {
    await scrollTable(driver, 1);
    await lastLineInView(driver, LINES, "the last line at the end of the range");
  });
  await screenshot(driver, work, "page-longview-end");
  await attempt(check, "1,200,000-line file: End shows the last line", async () => {
    await scrollTable(driver, 0);
    await settledRows(driver, "back at the top");
    // A click on the column header gives the table the keyboard without selecting a row.
    await (await findShown(driver, byTestId("column-header"))).click();
    await driver.actions().sendKeys(Key.END).perform();
    await lastLineInView(driver, LINES, "the last line after End");
  });
  await attempt(check, "1,200,000-line file: Tail shows the last line, and lines appended after it", async () => {
    await scrollTable(driver, 0);
    await settledRows(driver, "back at the top");
    await (await tailButton(driver)).click();
    await waitFor("Tail on", () => following(driver), 3000);
    await lastLineInView(driver, LINES, "the last line in Tail mode");
    const more = Array.from({ length: 5 }, (_, i) => lineText(LINES + 1 + i));
    appendFileSync(path, `${more.join("\n")}\n`);
    await lastLineInView(driver, LINES + 5, "an appended line in Tail mode");
  });
  await screenshot(driver, work, "page-longview-tail");
  await turnTailOff(driver).catch(() => {});
  await attempt(check, "the sources are removed through their rows", () => removeAllSources(driver));
}
