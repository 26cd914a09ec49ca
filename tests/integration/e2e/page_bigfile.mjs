// A 200,000-line file: its first rows come at once, and scrolling to the middle and the end shows
// fetched rows (no blank rows once the fetch settles).
import { join } from "node:path";
import { consecutiveLines, fetchedRowsInView, openFile, removeAllSources, scrollTable, sourceRowNamed } from "./page_actions.mjs";
import { attempt, screenshot, waitFor } from "./ui.mjs";

export const BIG_LINES = 200000;
const FIRST_ROWS_MS = 3000;

// The big file's lines read "... line <n> of the big file" with n counted from 1.
const lineNumber = (text) => Number(text?.match(/line (\d+) of the big file/)?.[1] ?? NaN);

const settledRowsAt = (driver, what, deadlineMs) =>
  waitFor(`${what}: rows fetched in view`, () => fetchedRowsInView(driver), deadlineMs);
const checkConsecutive = (v) => consecutiveLines(v, lineNumber);

export async function bigFileScenario(ctx) {
  const { driver, check, work } = ctx;
  const big = join(work, "big.log");

  await attempt(check, `200,000-line file: first rows within ${FIRST_ROWS_MS} ms`, async () => {
    const started = Date.now();
    await openFile(ctx, big);
    const v = await settledRowsAt(driver, "top", 15000);
    const took = Date.now() - started;
    console.log(`  first rows of the big file after ${took} ms`);
    const numbers = checkConsecutive(v);
    if (numbers[0] !== 1) throw new Error(`first row is line ${numbers[0]}`);
    if (took > FIRST_ROWS_MS) throw new Error(`took ${took} ms`);
  });
  await screenshot(driver, work, "page-big-top");
  await attempt(check, "200,000-line file: loads completely and the source row counts it", async () => {
    await waitFor("count 200,000", async () => {
      const r = await sourceRowNamed(driver, "big.log");
      return r.status.replace(/\D/g, "") === String(BIG_LINES) ? r : null;
    }, 60000);
  });
  await attempt(check, "200,000-line file: scrolling to the middle shows its rows", async () => {
    await scrollTable(driver, 0.5);
    const v = await settledRowsAt(driver, "middle", 10000);
    const numbers = checkConsecutive(v);
    if (numbers[0] < 80000 || numbers[0] > 120000) throw new Error(`middle shows lines ${numbers[0]}…`);
    // No jump once settled: the same rows stay in view.
    const again = await settledRowsAt(driver, "middle again", 5000);
    if (again.rows[0].index !== v.rows[0].index) throw new Error(`view moved from ${v.rows[0].index} to ${again.rows[0].index}`);
  });
  await screenshot(driver, work, "page-big-middle");
  await attempt(check, "200,000-line file: scrolling to the end shows the last line", async () => {
    await scrollTable(driver, 1);
    const v = await waitFor("the last line in view", async () => {
      const s = await settledRowsAt(driver, "end", 10000);
      return lineNumber(s.rows[s.rows.length - 1].text) === BIG_LINES ? s : null;
    }, 10000);
    checkConsecutive(v);
  });
  await screenshot(driver, work, "page-big-end");
  await attempt(check, "200,000-line file: a fast jump back near the top shows rows", async () => {
    await scrollTable(driver, 0.1);
    const v = await settledRowsAt(driver, "near the top", 10000);
    checkConsecutive(v);
  });
  await attempt(check, "the sources are removed through their rows", () => removeAllSources(driver));
}
