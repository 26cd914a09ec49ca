// File sources in the page: rows and the format label arrive, the details panel, both themes,
// tail mode with the new-lines pill and two files merged in time order.
import { appendFileSync, copyFileSync } from "node:fs";
import { basename, join } from "node:path";
import { By, Key } from "selenium-webdriver";
import {
  DETAILS,
  ROW,
  closeDetails,
  following,
  openFile,
  removeAllSources,
  renderedRowTexts,
  setTheme,
  sourceRowNamed,
  turnTailOff,
  visibleRows,
  waitForRows,
} from "./page_actions.mjs";
import { attempt, byText, findShown, screenshot, waitFor, waitGone } from "./ui.mjs";

export async function fileScenarios(ctx) {
  const { driver, check, data, work } = ctx;

  await attempt(check, "empty state offers the four ways in", async () => {
    for (const label of ["Open file", "Pipe from terminal", "Run command", "Docker container"]) {
      await findShown(driver, byText(label, "button"));
    }
    await findShown(driver, byText("No sources open"));
  });
  await screenshot(driver, work, "page-empty-state");

  // JSON with fields and a URL.
  const json = join(data, "fields.json.log");
  const started = Date.now();
  await attempt(check, "open a JSON file: its 4 rows arrive", async () => {
    await openFile(ctx, json);
    const texts = await waitForRows(driver, 4);
    if (!texts[0].includes("checkout started") || !texts[3].includes("cache refreshed")) throw new Error(JSON.stringify(texts));
  });
  console.log(`  rows shown ${Date.now() - started} ms after the click`);
  await attempt(check, "the source row shows the name, the format label JSON and the count", async () => {
    const row = await sourceRowNamed(driver, basename(json));
    await waitFor("format and count", async () => {
      const r = await sourceRowNamed(driver, basename(json));
      return r.format === "JSON" && r.status === "4" ? r : null;
    }, 5000).catch(() => {
      throw new Error(JSON.stringify(row));
    });
  });
  await attempt(check, "level badges show the levels", async () => {
    const texts = await renderedRowTexts(driver);
    const levels = texts.map((t) => t.split(/\s+/).find((w) => /^(INFO|WARN|ERROR|DEBUG|TRACE|FATAL|INF|WRN|ERR|DBG)$/i.test(w)));
    if (levels.some((l) => !l)) throw new Error(JSON.stringify(texts));
    return levels;
  });
  await attempt(check, "the URL in a message is a link, not navigation", async () => {
    const link = await findShown(driver, By.css('[data-testid="log-row"] a[href="https://example.com/orders/42"]'));
    const text = await link.getText();
    if (text !== "https://example.com/orders/42") throw new Error(`link text ${JSON.stringify(text)}`);
  });

  // Light and dark themes over the loaded table.
  for (const theme of ["light", "dark"]) {
    await setTheme(driver, theme);
    await attempt(check, `theme ${theme} applies`, async () => {
      const bg = await driver.executeScript(
        `return getComputedStyle(document.querySelector('[data-testid="table-body"]')).backgroundColor`);
      const [r, g, b] = bg.match(/\d+/g).map(Number);
      const light = r + g + b > 3 * 128;
      if (light !== (theme === "light")) throw new Error(`table background ${bg}`);
    });
    await screenshot(driver, work, `page-table-${theme}`);
  }

  await attempt(check, "clicking a row opens the details panel with its fields", async () => {
    const rows = await driver.findElements(ROW);
    await rows[0].click();
    const panel = await findShown(driver, DETAILS);
    await waitFor("the entry's fields in the panel", async () => {
      const text = await panel.getText();
      return ["service", "checkout", "request_id", "req-1", "duration_ms", "12"].every((w) => text.includes(w)) ? text : null;
    }, 5000);
  });
  await screenshot(driver, work, "page-details-panel");
  await attempt(check, "a second row click shows that row's details", async () => {
    const rows = await driver.findElements(ROW);
    await rows[2].click();
    await waitFor("req-3 in the panel", async () => (await (await findShown(driver, DETAILS)).getText()).includes("req-3"), 5000);
  });
  await attempt(check, "Escape closes the details panel", async () => {
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitGone(driver, DETAILS, 5000);
  });
  await attempt(check, "the close button closes the details panel", async () => {
    await (await driver.findElements(ROW))[1].click();
    await findShown(driver, DETAILS);
    await closeDetails(driver);
    await waitGone(driver, DETAILS, 5000);
  });
  await setTheme(driver, "light");
  await attempt(check, "removing the source brings back the empty state", () => removeAllSources(driver));

  // The other formats: each shows its rows and a format label.
  const formats = [
    ["logfmt.log", 3, "Logfmt", "server listening"],
    ["plain.log", 2, "Plain Text", "just a plain line of text"],
  ];
  for (const [file, count, label, first] of formats) {
    await attempt(check, `${file}: ${count} rows, format label "${label}"`, async () => {
      await openFile(ctx, join(data, file));
      const texts = await waitForRows(driver, count);
      if (!texts[0].includes(first)) throw new Error(JSON.stringify(texts));
      await waitFor("format label", async () => (await sourceRowNamed(driver, file)).format === label, 5000);
    });
    await attempt(check, "the sources are removed through their rows", () => removeAllSources(driver));
  }
  await attempt(check, "ansi.log: colours become styles, an unknown escape stays visible", async () => {
    await openFile(ctx, join(data, "ansi.log"));
    const texts = await waitForRows(driver, 3);
    if (texts.some((t) => t.includes("[32m") || t.includes("[0m"))) throw new Error(`SGR codes shown: ${JSON.stringify(texts)}`);
    if (!texts[2].includes("[5z")) throw new Error(`unknown escape lost: ${JSON.stringify(texts[2])}`);
    const styled = await driver.executeScript(`
      return [...document.querySelectorAll('[data-testid="log-row"] span[style]')]
        .filter((s) => /color|font-weight/.test(s.getAttribute('style'))).map((s) => s.textContent);`);
    if (!styled.includes("ready") || !styled.includes("nearly")) throw new Error(`styled spans ${JSON.stringify(styled)}`);
  });
  await screenshot(driver, work, "page-ansi");
  await attempt(check, "the sources are removed through their rows", () => removeAllSources(driver));
  await attempt(check, "stack.log: the stack trace stays with its entry", async () => {
    await openFile(ctx, join(data, "stack.log"));
    const texts = await waitFor("stack rows", async () => {
      const t = await renderedRowTexts(driver);
      return t.length >= 2 && t.every((x) => x !== null) && t.some((x) => x.includes("recovered")) ? t : null;
    });
    const trace = texts.find((t) => t.includes("request failed"));
    if (!trace || !trace.includes("IllegalStateException") || !trace.includes("App.java:42")) throw new Error(JSON.stringify(texts));
    const r = await sourceRowNamed(driver, "stack.log");
    console.log(`  stack.log: ${texts.length} rows, format "${r.format}"`);
  });
  await screenshot(driver, work, "page-stack");
  await attempt(check, "the sources are removed through their rows", () => removeAllSources(driver));

  // Tail mode: lines appended while not following are counted on the pill; a click follows.
  const tail = join(work, "tail.log");
  copyFileSync(join(data, "app.log"), tail);
  const pillCount = async () => {
    for (const b of await driver.findElements(By.xpath('//button[contains(., " new line")]'))) {
      if (await b.isDisplayed()) return Number((await b.getText()).replace(/\D/g, ""));
    }
    return 0;
  };
  const appendLine = (message, second) =>
    appendFileSync(tail, `${JSON.stringify({ timestamp: `2024-05-01T10:01:${String(second).padStart(2, "0")}.000Z`, level: "info", message })}\n`);
  await attempt(check, "tail: lines appended while not following are counted on the pill", async () => {
    await openFile(ctx, tail);
    await waitForRows(driver, 5);
    await turnTailOff(driver);
    // Opening the file counts as new lines too (every growth of the total while not following).
    const before = await pillCount();
    const lines = [];
    for (let i = 1; i <= 60; i++) {
      lines.push(JSON.stringify({ timestamp: `2024-05-01T10:01:${String(i - 1).padStart(2, "0")}.000Z`, level: "info", message: `appended line ${i}` }));
    }
    appendFileSync(tail, `${lines.join("\n")}\n`);
    await waitFor(`pill reads ${before + 60}`, async () => (await pillCount()) === before + 60, 10000);
    const v = await visibleRows(driver);
    if (v.rows.some((r) => r.text && r.text.includes("appended line 60"))) throw new Error("the table followed while Tail was off");
  });
  await screenshot(driver, work, "page-tail-pill");
  await attempt(check, "tail: clicking the pill turns Tail on and hides the pill", async () => {
    await (await findShown(driver, By.xpath('//button[contains(., " new line")]'))).click();
    await waitFor("Tail on", () => following(driver), 3000);
    await waitFor("pill gone", async () => (await pillCount()) === 0, 3000);
  });
  await attempt(check, "tail: while following, an appended line scrolls into view without a pill", async () => {
    appendLine("one more line", 59);
    await waitFor("the new line in view", async () => {
      const v = await visibleRows(driver);
      return v.rows.some((r) => r.text && r.text.includes("one more line"));
    }, 10000);
    if (await pillCount()) throw new Error("pill shown while following");
  });
  await screenshot(driver, work, "page-tail");
  // Leave follow mode off for the next scenarios.
  await turnTailOff(driver).catch(() => {});
  await attempt(check, "the sources are removed through their rows", () => removeAllSources(driver));

  // Two files whose timestamps interleave are merged in time order.
  await attempt(check, "two interleaved files are merged in time order", async () => {
    await openFile(ctx, join(data, "interleaved_a.log"));
    await waitForRows(driver, 3);
    await openFile(ctx, join(data, "interleaved_b.log"));
    const want = [["a", "first"], ["b", "first"], ["a", "second"], ["b", "second"], ["a", "third"], ["b", "third"]];
    let texts = null;
    await waitFor("six rows in time order", async () => {
      texts = await renderedRowTexts(driver);
      return texts.length === 6 && texts.every((t, i) => t && want[i].every((w) => t.split(/\s+/).includes(w)));
    }, 10000).catch((e) => {
      throw new Error(`${e.message}; rows ${JSON.stringify(texts)}`);
    });
  });
  // A source's count comes with its own message, which may follow its rows into the table.
  await attempt(check, "each merged source keeps its own count", async () => {
    let rows = null;
    await waitFor("both counts 3", async () => {
      rows = [await sourceRowNamed(driver, "interleaved_a.log"), await sourceRowNamed(driver, "interleaved_b.log")];
      return rows.every((r) => r.status === "3");
    }, 10000).catch((e) => {
      throw new Error(`${e.message}; ${JSON.stringify(rows)}`);
    });
  });
  await screenshot(driver, work, "page-interleaved");
  await attempt(check, "the sources are removed through their rows", () => removeAllSources(driver));
}
