// node page_search_bench.mjs <trawlex> <work dir> <file>: opens the file through the page, then
// for each word types it into the query editor and measures, with the page's clock from the
// last key press, when the first result row is drawn and when the counter shows the final count.
// Before those, a word that matches about half the entries is searched once, and the web process's
// memory is read before and during it, and after the search is closed.
import { appProcesses, inPage, startSession, takeScreenshot, webProcesses } from "./webdriver.mjs";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By, Key } from "selenium-webdriver";

const [app, work, file] = process.argv.slice(2);
const words = [
  ["rare", "req-2318fa4e"],
  ["frequent", "timeout"],
];
// Every other generated entry has the level info.
const manyWord = "info";
// How long the memory is watched after the search is closed, for the collector to give it back.
const AFTER_CLOSE_MS = 15000;

// The resident size of the app's web processes together, in bytes (0 when none is found).
function webRss() {
  let total = 0;
  for (const pid of appProcesses(app)) {
    for (const child of webProcesses(pid)) {
      try {
        const kib = readFileSync(`/proc/${child}/status`, "utf8").match(/^VmRSS:\s+(\d+) kB/m);
        if (kib) total += Number(kib[1]) * 1024;
      } catch {}
    }
  }
  return total;
}

// Samples webRss every 100 ms until stopped; stop() gives the highest and the last sample.
function watchRss() {
  let peak = webRss();
  let last = peak;
  const timer = setInterval(() => {
    last = webRss();
    peak = Math.max(peak, last);
  }, 100);
  return () => {
    clearInterval(timer);
    last = webRss();
    return { peak: Math.max(peak, last), last };
  };
}

const mib = (bytes) => `${(bytes / 1048576).toFixed(0)} MiB`;

async function until(condition, deadlineMs, what) {
  const end = Date.now() + deadlineMs;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const { driver, driverProcess } = await startSession(app, "trawlex");
try {
  writeFileSync(join(work, "dialog-answers"), file + "\n");
  const opened = Date.now();
  const openButton = await until(async () => {
    const found = await driver.findElements(By.xpath("//button[normalize-space()='Open file']"));
    return found[0];
  }, 20000, "the Open file button");
  await openButton.click();
  // Indexed once the source row no longer reads "Loading…" and its count has settled.
  let previous = -1;
  await until(async () => {
    const loading = await driver.executeScript("return document.body.innerText.includes('Loading')");
    const r = await inPage(driver, `return await shell.invoke("list_sources", {});`);
    const count = r.ok && r.v.length === 1 ? r.v[0].entryCount : -1;
    const settled = !loading && count > 0 && count === previous;
    previous = count;
    return settled;
  }, 300000, "the file to be indexed");
  console.log(`indexed in ${((Date.now() - opened) / 1000).toFixed(1)} s`);

  // Times taken in the page: the last key press, the first drawn result row, the final counter.
  await driver.executeScript(`
    window.__bench = { lastKey: 0, firstRow: 0, final: 0, text: "" };
    document.addEventListener("keydown", () => {
      window.__bench.lastKey = performance.now(); window.__bench.firstRow = 0; window.__bench.final = 0;
    }, true);
    const tick = () => {
      const b = window.__bench;
      if (b.lastKey) {
        const row = document.querySelector('[data-testid="search-results"] [data-testid="log-row"]');
        if (row && !b.firstRow) b.firstRow = performance.now();
        const counter = document.querySelector('[data-testid="search-counter"]');
        const text = counter ? counter.textContent : "";
        if (text && !text.includes("+") && !text.includes("scanned") && !b.final) { b.final = performance.now(); b.text = text; }
      }
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);`);

  const editor = await driver.findElement(By.css('[data-testid="search-bar"] .cm-content'));
  // Memory first, before the timed runs.
  const clearQuery = async () => {
    await editor.click();
    await driver.actions().keyDown(Key.CONTROL).sendKeys("a").keyUp(Key.CONTROL).sendKeys(Key.BACK_SPACE).perform();
    await until(async () => (await driver.findElements(By.css('[data-testid="search-counter"]'))).length === 0,
                20000, "the search to clear");
  };
  // Each search is typed into an empty editor after the page has settled, and closed by emptying
  // the query. The rare word's figures, taken second, are the page's own without a list of
  // matches: the table gives its place to the result list and takes it back.
  const memoryRun = async (kind, word) => {
    await new Promise((r) => setTimeout(r, 5000));
    const idle = webRss();
    const during = watchRss();
    await editor.click();
    await driver.actions().sendKeys(word).perform();
    const shown = await until(async () => {
      const v = await driver.executeScript("return window.__bench");
      return v.final && (v.firstRow || v.text === "no matches") ? v : null;
    }, 300000, `the final count of ${word}`);
    const searched = during();
    await clearQuery();
    const closed = watchRss();
    await new Promise((r) => setTimeout(r, AFTER_CLOSE_MS));
    const after = closed();
    console.log(`${kind.padEnd(8)} ${word.padEnd(14)} final count ${(shown.final - shown.lastKey).toFixed(0).padStart(6)} ms ` +
                `(${shown.text}); web process RSS: idle ${mib(idle)}, peak during the search ${mib(searched.peak)} ` +
                `(+${mib(searched.peak - idle)}), highest after closing it ${mib(after.peak)} (+${mib(after.peak - idle)}), ` +
                `${AFTER_CLOSE_MS / 1000} s after closing it ${mib(after.last)} (+${mib(after.last - idle)})`);
  };
  await memoryRun("many", manyWord);
  await memoryRun("rare", words[0][1]);

  for (const [kind, word] of words) {
    for (let run = 0; run < 3; run++) {
      // Keys go through the actions API: element typing does not reach the editable editor.
      await editor.click();
      await driver.actions().keyDown(Key.CONTROL).sendKeys("a").keyUp(Key.CONTROL).sendKeys(Key.BACK_SPACE).perform();
      await until(async () => (await driver.findElements(By.css('[data-testid="search-counter"]'))).length === 0,
                  20000, "the search to clear");
      await driver.actions().sendKeys(word).perform();
      const b = await until(async () => {
        const v = await driver.executeScript("return window.__bench");
        return v.final && (v.firstRow || v.text === "no matches") ? v : null;
      }, 120000, `the final count of ${word}`);
      const first = b.firstRow ? `${(b.firstRow - b.lastKey).toFixed(0)} ms` : "none";
      console.log(`${kind.padEnd(8)} ${word.padEnd(14)} run ${run + 1}: first matches ${first.padStart(8)}, ` +
                  `final count ${(b.final - b.lastKey).toFixed(0).padStart(6)} ms (${b.text})`);
    }
  }
  console.log("times include the editor's 300 ms debounce");
} catch (e) {
  console.log(String(e && e.stack ? e.stack : e));
  writeFileSync(join(work, "failure.png"), Buffer.from(await takeScreenshot(driver), "base64"));
  process.exitCode = 1;
} finally {
  await driver.quit().catch(() => {});
  driverProcess.kill();
}
