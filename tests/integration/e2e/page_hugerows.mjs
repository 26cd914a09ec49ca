// A file whose rows are 16 MiB each: the table shows them cut and marked, the page stays
// responsive while they are on screen, and the details show them cut too. The web process's peak
// memory and the longest wait for an answer from the page are printed for the record.
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { appProcesses } from "./webdriver.mjs";
import { DETAILS, closeDetails, openFile, removeAllSources, scrollTable, sourceRowNamed } from "./page_actions.mjs";
import { attempt, findShown, screenshot, waitFor } from "./ui.mjs";

// The rows run_page_e2e.sh writes into huge.log: short ones between rows of this many bytes.
export const HUGE_ROWS = 6;
export const HUGE_ROW_BYTES = 16 * 1024 * 1024 - 64;
const ROW_BOUND = 64 * 1024;
const ANSWER_MS = 1000;

const markOf = (text) => text?.match(/… ([\d,]+) more bytes/)?.[1]?.replace(/,/g, "");

function status(pid) {
  try {
    return readFileSync(`/proc/${pid}/status`, "utf8");
  } catch {
    return "";
  }
}

// The web processes the app started, found through their parents.
function webProcesses(appPid) {
  const parent = new Map();
  const name = new Map();
  for (const pid of readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    const s = status(pid);
    parent.set(pid, s.match(/^PPid:\s+(\d+)/m)?.[1]);
    name.set(pid, s.match(/^Name:\s+(.*)$/m)?.[1] ?? "");
  }
  const descends = (pid) => {
    for (let p = parent.get(pid), hops = 0; p && hops < 8; p = parent.get(p), hops++) if (p === appPid) return true;
    return false;
  };
  return [...name].filter(([pid, n]) => n.startsWith("WebKitWebProces") && descends(pid)).map(([pid]) => pid);
}

const peakKiB = (pid) => Number(status(pid).match(/^VmHWM:\s+(\d+)/m)?.[1] ?? 0);

// One call answered by the page, and how long the answer took (a call that fails counts too).
async function timedCall(driver) {
  const started = Date.now();
  await driver.executeScript("return document.readyState").catch(() => {});
  return Date.now() - started;
}

// The rows in the table's viewport, by their text's length rather than their text, which would
// cost the page more than the rows themselves.
const rowsInView = (driver) =>
  driver.executeScript(`
    const body = document.querySelector('[data-testid="table-body"]');
    if (!body) return [];
    const box = body.getBoundingClientRect();
    const rows = [];
    for (const item of body.querySelectorAll('[data-index]')) {
      const r = item.getBoundingClientRect();
      if (r.bottom <= box.top + 1 || r.top >= box.bottom - 1) continue;
      const row = item.querySelector('[data-testid="log-row"]');
      const text = row ? row.textContent : "";
      const mark = row ? row.querySelector('[data-testid="omitted-mark"]') : null;
      rows.push({ index: Number(item.dataset.index), length: text.length, huge: text.includes("huge row"),
                  mark: mark ? mark.textContent : null, top: r.top, height: r.height });
    }
    return rows.sort((a, b) => a.index - b.index);`);

export async function hugeRowsScenario(ctx) {
  const { driver, check, work } = ctx;
  const appPid = appProcesses(process.argv[2])[0];
  let longest = 0;
  const call = async () => {
    const took = await timedCall(driver);
    longest = Math.max(longest, took);
    return took;
  };
  // Where a row starts above the end of the one before it, or null when none does.
  const overlapOf = (rows) =>
    rows.some((r, i) => i > 0 && r.top < rows[i - 1].top + rows[i - 1].height - 1)
      ? JSON.stringify(rows.map((r) => [r.top, r.height]))
      : null;
  let lastOverlap = null;
  // The table measures a row once it is drawn: the rows count as shown when each stands below
  // the one before it.
  const hugeRowsInView = async () => {
    await call();
    const rows = await rowsInView(driver);
    if (!rows.some((r) => r.huge)) return null;
    lastOverlap = overlapOf(rows);
    return lastOverlap ? null : rows;
  };
  // How long the first huge rows may take to show (longer only to measure a slow build).
  const showMs = Number(process.env.HUGE_ROWS_SHOW_MS ?? 60000);

  const shown = await attempt(check, "16 MiB rows: the table shows them cut and marked", async () => {
    const started = Date.now();
    await openFile(ctx, join(work, "huge.log"));
    const rows = await waitFor("huge rows in view", hugeRowsInView, showMs, 200).catch((e) => {
      throw lastOverlap ? new Error(`rows overlap: ${lastOverlap}`) : e;
    });
    console.log(`  16 MiB rows: shown after ${Date.now() - started} ms`);
    for (const r of rows.filter((row) => row.huge)) {
      const left = Number(markOf(r.mark ?? ""));
      if (r.length > ROW_BOUND + 100) throw new Error(`a row of ${r.length} characters`);
      if (!(left > HUGE_ROW_BYTES - 2 * ROW_BOUND && left < HUGE_ROW_BYTES)) throw new Error(`mark says ${r.mark}`);
    }
    return rows;
  });
  await screenshot(driver, work, "page-huge-rows");
  const whileShowing = longest;
  longest = 0;
  const report = () => {
    const webPids = webProcesses(appPid);
    const peak = Math.max(0, ...webPids.map(peakKiB));
    console.log(`  16 MiB rows: web process peak RSS ${Math.round(peak / 1024)} MiB (${webPids.join(",")}), ` +
                `longest call ${whileShowing} ms until they showed, ${longest} ms once on screen`);
  };
  if (!shown) {
    report();
    return;
  }

  await attempt(check, `16 MiB rows on screen: the page answers a call within ${ANSWER_MS} ms`, async () => {
    for (let i = 0; i < 5; i++) {
      const took = await call();
      if (took > ANSWER_MS) throw new Error(`a call took ${took} ms`);
    }
  });
  await attempt(check, "16 MiB rows: scrolling through them and back keeps the page answering", async () => {
    for (const fraction of [0.5, 1, 0, 0.3]) {
      await scrollTable(driver, fraction);
      const took = await call();
      if (took > ANSWER_MS) throw new Error(`a call after scrolling to ${fraction} took ${took} ms`);
    }
    await waitFor("marked rows in view again", hugeRowsInView, 10000, 200);
  });
  await attempt(check, "16 MiB rows: the details of one show it cut and marked", async () => {
    await scrollTable(driver, 0);
    await waitFor("marked rows at the top", hugeRowsInView, 10000, 200);
    const huge = await driver.executeScript(
      `return [...document.querySelectorAll('[data-testid="log-row"]')].find((r) => r.querySelector('[data-testid="omitted-mark"]'))`);
    await huge.click();
    const panel = await findShown(driver, DETAILS, 10000);
    const marks = await waitFor("marks in the details", async () => {
      await call();
      const found = await panel.findElements({ css: '[data-testid="omitted-mark"]' });
      return found.length >= 2 ? found : null;
    }, 10000);
    const texts = await Promise.all(marks.map((m) => m.getText()));
    if (!texts.every((t) => Number(markOf(t)) > HUGE_ROW_BYTES - 2 * 1024 * 1024)) throw new Error(`marks ${JSON.stringify(texts)}`);
    const took = await call();
    if (took > ANSWER_MS) throw new Error(`a call with the details open took ${took} ms`);
  });
  await screenshot(driver, work, "page-huge-row-details");
  await closeDetails(driver).catch(() => {});

  report();
  await attempt(check, "16 MiB rows: the source row counts every row", () =>
    waitFor("the count", async () => {
      const r = await sourceRowNamed(driver, "huge.log");
      return r.status.replace(/\D/g, "") === String(2 * HUGE_ROWS) ? r : null;
    }, 30000));
  await attempt(check, "the sources are removed through their rows", () => removeAllSources(driver));
}
