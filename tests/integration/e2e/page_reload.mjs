// The window after its web process dies: a new page comes back with the sources and counts the
// back end holds and the tabs local storage holds, and a live source goes on updating in it. On an
// app started here (see startAttachedApp): WebKit ends the WebDriver session at the death.
import { appendFileSync, copyFileSync } from "node:fs";
import { join } from "node:path";
import { inPage, killWebProcess, startAttachedApp, waitUntil } from "./webdriver.mjs";
import { chooseAddSource, openFile, renderedRowTexts, sourceRowNamed, sourceRows } from "./page_actions.mjs";
import { DIALOG, attempt, byFieldLabel, byRole, byText, click, findShown, screenshot, waitFor, waitGone } from "./ui.mjs";

// The count leads the status text; a status message may follow it ("3 · exited with code 0").
const countOf = (row) => Number((row?.status ?? "").split(" · ")[0].replace(/\D/g, "") || 0);

const tabsShown = (driver) =>
  driver.executeScript(`return [...document.querySelectorAll('[role="tab"]')]
    .map((t) => ({ name: t.textContent, active: t.getAttribute("aria-selected") === "true" }))`);

const sourcesShown = async (driver) => (await sourceRows(driver)).map((r) => ({ id: r.id, name: r.name, status: r.status }));

const line = (n) => `{"timestamp":"2024-05-01T10:01:0${n}.000Z","level":"info","message":"reload line ${n}"}\n`;

export async function reloadScenario({ app, check, work, data, answers }) {
  const attached = await startAttachedApp(app, "trawlex");
  try {
    if (!(await waitUntil(() => attached.attach().then(() => true, () => false), 15000))) throw new Error("no session on the app");
    let driver = attached.driver;
    await findShown(driver, byRole("tablist"), 15000);

    // A file that grows (tailed) and a command that has ended.
    const file = join(work, "reload.log");
    copyFileSync(join(data, "app.log"), file);
    await openFile({ driver, answers }, file);
    await waitFor("reload.log counted", async () => countOf(await sourceRowNamed(driver, "reload.log")) === 5, 10000);
    await chooseAddSource(driver, "Run command", "Run Command");
    await (await findShown(driver, byFieldLabel("Name"))).sendKeys("three lines");
    await (await findShown(driver, byFieldLabel("Command"))).sendKeys("printf 'one\\ntwo\\nthree\\n'");
    await click(driver, byText("Run", "button"));
    await waitGone(driver, DIALOG, 10000);
    await waitFor("the command counted", async () => countOf(await sourceRowNamed(driver, "three lines")) === 3, 10000);
    const before = { sources: await sourcesShown(driver), tabs: await tabsShown(driver) };

    // An answering page: its script interface answers a call and it has drawn its tabs.
    const killedAt = Date.now();
    const back = await killWebProcess(attached, async (d) => {
      const listed = await inPage(d, `await shell.invoke("list_sources", {}); return performance.timeOrigin;`);
      return listed.ok && (await d.findElements(byRole("tablist"))).length > 0 && listed.v;
    });
    driver = attached.driver;
    check("after its web process is killed, a new one shows a page that answers", back.newProcess, back);
    console.log(`     ${back.seconds.toFixed(2)} s from the kill to an answering page (its load began after ${((back.answer - killedAt) / 1000).toFixed(2)} s)`);
    await attempt(check, "the new page lists the sources that were open, with their counts", async () => {
      const same = await waitUntil(async () => JSON.stringify(await sourcesShown(driver)) === JSON.stringify(before.sources), 10000);
      if (!same) throw new Error(`${JSON.stringify(await sourcesShown(driver))} after ${JSON.stringify(before.sources)}`);
    });
    await attempt(check, "the new page has the tabs and the active tab it had", async () => {
      const tabs = await tabsShown(driver);
      if (JSON.stringify(tabs) !== JSON.stringify(before.tabs)) throw new Error(`${JSON.stringify(tabs)} after ${JSON.stringify(before.tabs)}`);
    });
    await attempt(check, "a live source goes on updating in the new page", async () => {
      appendFileSync(file, line(1) + line(2));
      await waitFor("reload.log counted 7", async () => countOf(await sourceRowNamed(driver, "reload.log")) === 7, 10000);
      await waitFor("the new line shown", async () => (await renderedRowTexts(driver)).some((t) => t && t.includes("reload line 2")), 10000);
    });
    await screenshot(driver, work, "page-after-web-process-death");
  } finally {
    await attached.stop();
  }
}
