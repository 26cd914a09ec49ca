// The title bar's dialogs and the update banner: the theme switch and the command-line status in
// Settings, an update offered by the local manifest server, and feedback sent to the local
// issue-tracker stand-in, once filed and once refused.
import { existsSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By, Key } from "selenium-webdriver";
import { setTheme } from "./page_actions.mjs";
import { attempt, byLabel, byTestId, click, findShown, screenshot, waitFor, waitGone } from "./ui.mjs";

export const OFFERED_VERSION = "99.0.0";
export const TRACKER_ERROR = "Team is archived";
export const THANKS = "Thanks! Your feedback has been submitted.";

// A locator inside an element (byText searches the whole document).
const inside = (text, tag = "*") => By.xpath(`.//${tag}[normalize-space(.)=${JSON.stringify(text)}]`);

async function theme(driver) {
  return driver.executeScript(`
    let stored = null;
    try { stored = JSON.parse(localStorage.getItem("trawlex-theme")); } catch {}
    return { root: document.documentElement.dataset.theme ?? null, stored };`);
}

async function buttonIn(dialog, text) {
  return waitFor(`"${text}" in the dialog`, async () => {
    for (const b of await dialog.findElements(inside(text, "button"))) if (await b.isDisplayed()) return b;
    return null;
  }, 5000);
}

async function shownText(dialog, text, deadlineMs = 10000) {
  return waitFor(`"${text}" shown`, async () => {
    for (const el of await dialog.findElements(By.xpath(`.//*[contains(normalize-space(.), ${JSON.stringify(text)})]`))) {
      if (await el.isDisplayed()) return el;
    }
    return null;
  }, deadlineMs);
}

async function pressEscape(driver) {
  await driver.actions().sendKeys("\uE00C").perform();
}

async function openSettings(driver) {
  await click(driver, byLabel("Settings"));
  return findShown(driver, byTestId("settings-dialog"), 5000);
}

export async function settingsScenarios(ctx) {
  const { driver, check, work } = ctx;
  // The Light and Dark buttons switch the root's theme and store it as the theme store writes it.
  const switches = [
    { button: "Dark", theme: "dark" },
    { button: "Light", theme: "light" },
  ];
  await attempt(check, "settings: the dialog opens from the title bar on Appearance", async () => {
    const dialog = await openSettings(driver);
    await shownText(dialog, "Theme", 5000);
  });
  for (const s of switches) {
    await attempt(check, `settings: "${s.button}" makes the page ${s.theme} and stores it`, async () => {
      const dialog = await findShown(driver, byTestId("settings-dialog"), 5000);
      await (await buttonIn(dialog, s.button)).click();
      await waitFor(`the ${s.theme} theme`, async () => {
        const t = await theme(driver);
        return t.root === s.theme && t.stored?.version === 0 && t.stored?.state?.theme === s.theme;
      }, 5000).catch(async (e) => { throw new Error(`${e.message}; ${JSON.stringify(await theme(driver))}`); });
      await screenshot(driver, work, `page-settings-${s.theme}`);
    });
  }
  await attempt(check, 'settings: "CLI" shows the link the start-up installed', async () => {
    const dialog = await findShown(driver, byTestId("settings-dialog"), 5000);
    await (await buttonIn(dialog, "CLI")).click();
    await shownText(dialog, "Installed at", 15000);
    await shownText(dialog, "~/.local/bin/trawlex", 1000);
    if (!existsSync(join(ctx.home, ".local", "bin", "trawlex"))) throw new Error("no link in the home");
    await screenshot(driver, work, "page-settings-cli");
  });
  await attempt(check, "settings: Escape closes it; it reopens on the section left open", async () => {
    await pressEscape(driver);
    await waitGone(driver, byTestId("settings-dialog"), 5000);
    const dialog = await openSettings(driver);
    await shownText(dialog, "Installed at", 5000);
    await (await buttonIn(dialog, "Appearance")).click();
    await shownText(dialog, "Theme", 5000);
    await pressEscape(driver);
    await waitGone(driver, byTestId("settings-dialog"), 5000);
  });
}

async function reloadPage(driver) {
  await driver.executeScript("location.reload()");
  await waitFor("the page is back", () => driver.executeScript(
    `return document.readyState === "complete" && document.querySelector('[role="tablist"]') !== null`), 15000);
}

/** The check at start finds the version the manifest server now offers. */
export async function updateScenarios(ctx, manifest) {
  const { driver, check, work } = ctx;
  await attempt(check, "update: no banner while the server offers nothing newer", async () => {
    await waitFor("the start-up check asked the server", () => manifest.state.requests > 0, 15000);
    if ((await driver.findElements(byTestId("update-banner"))).length) throw new Error("a banner is shown");
  });
  await attempt(check, `update: a signed ${OFFERED_VERSION} offered by the server is announced in the banner`, async () => {
    manifest.setMode("offer");
    const asked = manifest.state.requests;
    await reloadPage(driver);
    await waitFor("the check after the reload", () => manifest.state.requests > asked, 15000);
    const banner = await findShown(driver, byTestId("update-banner"), 15000);
    await waitFor("the banner's text", async () => (await banner.getAttribute("textContent")).includes(`trawlex ${OFFERED_VERSION} is available`), 5000);
    await buttonIn(banner, "Install & Restart");
    await screenshot(driver, work, "page-update-banner-light");
    await setTheme(driver, "dark");
    await screenshot(driver, work, "page-update-banner-dark");
    await setTheme(driver, "light");
  });
  await attempt(check, "update: Dismiss hides the banner", async () => {
    await click(driver, byLabel("Dismiss update"));
    await waitGone(driver, byTestId("update-banner"), 5000);
  });
  manifest.setMode("none");
}

async function openFeedback(driver) {
  // A step that failed half-way may have left it open.
  if ((await driver.findElements(byTestId("feedback-dialog"))).length) {
    await pressEscape(driver);
    await waitGone(driver, byTestId("feedback-dialog"), 5000);
  }
  await click(driver, byLabel("Send feedback"));
  const dialog = await findShown(driver, byTestId("feedback-dialog"), 5000);
  const message = await findShown(driver, By.css('[data-testid="feedback-dialog"] textarea'), 5000);
  return { dialog, message };
}

async function closeFeedback(driver, dialog, label) {
  await (await buttonIn(dialog, label)).click();
  await waitGone(driver, byTestId("feedback-dialog"), 5000);
}

export async function feedbackScenarios(ctx, tracker) {
  const { driver, check, work, data, answers } = ctx;
  const attachment = join(data, "app.log");
  await attempt(check, `feedback: a report with an attachment is filed and "Thanks!" is shown`, async () => {
    const { dialog, message } = await openFeedback(driver);
    await waitFor("the message field has the focus", () =>
      driver.executeScript(`return document.activeElement === arguments[0]`, message), 5000);
    await driver.actions().sendKeys("Histogram chip hides the tooltip", Key.ENTER, "Seen on search.log").perform();
    writeFileSync(answers, `${attachment}\n`);
    await (await buttonIn(dialog, "+ Add files")).click();
    await waitFor("the file chooser was answered", () => !existsSync(answers), 10000);
    await shownText(dialog, "app.log", 5000);
    await screenshot(driver, work, "page-feedback-form-light");
    await (await buttonIn(dialog, "Send Feedback")).click();
    await shownText(dialog, THANKS, 15000);
    await screenshot(driver, work, "page-feedback-thanks-light");
    const issue = tracker.state.issues.at(-1);
    if (!issue || issue.title !== "[Bug Report] Histogram chip hides the tooltip" || issue.teamId !== ctx.teamId ||
        !String(issue.description).includes("/assets/app.log")) {
      throw new Error(`issue ${JSON.stringify(issue)}`);
    }
    const upload = tracker.state.uploads.at(-1);
    if (!upload || upload.bytes !== statSync(attachment).size || upload.marker !== `slot-${tracker.state.uploads.length}`) {
      throw new Error(`upload ${JSON.stringify(upload)}`);
    }
    await closeFeedback(driver, dialog, "Close");
  });
  await attempt(check, "feedback: the tracker's error is shown under the form, which keeps its contents", async () => {
    tracker.setMode("error");
    await setTheme(driver, "dark");
    const { dialog, message } = await openFeedback(driver);
    if ((await message.getAttribute("value")) !== "") throw new Error("the form was not reset");
    await (await buttonIn(dialog, "Feature Request")).click();
    await message.sendKeys("Export the histogram");
    await (await buttonIn(dialog, "Send Feedback")).click();
    await shownText(dialog, TRACKER_ERROR, 15000);
    await screenshot(driver, work, "page-feedback-error-dark");
    if ((await message.getAttribute("value")) !== "Export the histogram") throw new Error("the message was lost");
    const send = await buttonIn(dialog, "Send Feedback");
    await waitFor("Send Feedback enabled again", () => send.isEnabled(), 5000);
    await closeFeedback(driver, dialog, "Cancel");
  });
  await attempt(check, "feedback: reopened after the error, the form is empty", async () => {
    const { dialog, message } = await openFeedback(driver);
    if ((await message.getAttribute("value")) !== "") throw new Error("the message was kept");
    const text = await dialog.getAttribute("textContent");
    if (text.includes(TRACKER_ERROR)) throw new Error("the error was kept");
    await screenshot(driver, work, "page-feedback-form-dark");
    await closeFeedback(driver, dialog, "Cancel");
  });
  tracker.setMode("ok");
  await setTheme(driver, "light");
}
