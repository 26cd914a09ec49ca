// Tabs made and renamed in one run are back after a restart with the same home.
import { Key } from "selenium-webdriver";
import { attempt, byLabel, byRole, byTitle, click, findShown, waitFor } from "./ui.mjs";

export async function tabNames(driver) {
  return driver.executeScript(`
    return [...document.querySelectorAll('[role="tab"]')].map((t) => ({
      name: t.textContent, selected: t.getAttribute('aria-selected') === 'true' }));`);
}

/** Before the restart: makes a second tab and renames it; answers the tabs to expect afterwards. */
export async function makeTabs(ctx) {
  const { driver, check } = ctx;
  let expected = null;
  await attempt(check, "New tab adds a tab and selects it", async () => {
    const before = await tabNames(driver);
    await click(driver, byTitle("New tab"));
    await waitFor("one more tab, selected", async () => {
      const now = await tabNames(driver);
      return now.length === before.length + 1 && now[now.length - 1].selected;
    }, 5000);
  });
  await attempt(check, "double-click renames a tab; Enter commits", async () => {
    const tabs = await driver.findElements(byRole("tab"));
    await driver.actions().doubleClick(tabs[tabs.length - 1]).perform();
    const field = await findShown(driver, byLabel("Tab name"), 5000);
    // The field starts with the whole name selected, so typing replaces it.
    await field.sendKeys("Errors only", Key.ENTER);
    await waitFor("the renamed tab", async () => (await tabNames(driver)).some((t) => t.name === "Errors only"), 5000);
    expected = await tabNames(driver);
  });
  await attempt(check, "tabs are written to local storage", async () => {
    const stored = await driver.executeScript(`return localStorage.getItem("trawlex-tabs")`);
    const record = JSON.parse(stored);
    if (record.version !== 0 || !record.state || !record.state.tabs.some((t) => t.name === "Errors only")) throw new Error(stored);
  });
  return expected;
}

/** After the restart: the same tabs, the same one selected. */
export async function checkTabsBack(ctx, expected) {
  const { driver, check } = ctx;
  await attempt(check, "tabs are kept across a restart", async () => {
    if (!expected) throw new Error("no tabs were made before the restart");
    await findShown(driver, byRole("tab"), 10000);
    const now = await tabNames(driver);
    if (JSON.stringify(now) !== JSON.stringify(expected)) throw new Error(`before ${JSON.stringify(expected)}, after ${JSON.stringify(now)}`);
  });
}
