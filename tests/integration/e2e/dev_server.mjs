// Drives the development build, whose page comes from http://localhost:1420/:
// node dev_server.mjs <development build> <artefact dir>.
import {
  createChecks, endSession, inPage, policyViolations, recordPolicyViolations, startSession, waitUntil,
  takeScreenshot,
} from "./webdriver.mjs";
import { writeFileSync } from "node:fs";
import { join } from "node:path";

const [app, outDir] = process.argv.slice(2);
const { check, failures } = createChecks();
const origin = "http://localhost:1420";

let driver;
let driverProcess;
try {
  ({ driver, driverProcess } = await startSession(app, "trawlex"));

  await recordPolicyViolations(driver);

  const page = await driver.executeScript(`return {
    href: location.href, hasShell: typeof window.__TRAWLEX_SHELL__ === "object" }`);
  check("page loads from the development server", page.href === origin + "/", page.href);
  check("bridge injected on the development server's page", page.hasShell, page);

  // The page renders itself from the served files.
  const rendered = await waitUntil(
    () => driver.executeScript(`const root = document.getElementById("root");
      return !!root && root.childElementCount > 0 && document.styleSheets.length > 0;`),
    15000);
  check("the page renders into #root with its stylesheet", rendered, rendered);

  // The script interface works with the key: the page's calls reach the back end.
  const total = await inPage(driver, `return await shell.invoke("get_total_count", {});`);
  check("get_total_count answers 0", total.ok && total.v === 0, total);

  // The capability check holds as on the compiled-in page.
  const exit = await inPage(driver, `return await shell.invoke("plugin:process|exit", { code: 0 });`);
  check("plugin:process|exit is refused", !exit.ok && exit.e.includes("plugin:process|exit"), exit);

  // Nothing but the development server's origin may be navigated to: not another port on the same
  // host, not the app's own scheme (the compiled-in page is not served in this build).
  for (const target of ["http://localhost:1421/", "http://127.0.0.1:1420/", "trawlex://localhost/index.html"]) {
    const nav = await inPage(driver, `
      location.href = args.target;
      await new Promise((r) => setTimeout(r, 500));
      return location.href;`, { target });
    check(`navigation to ${target} is refused`, nav.ok && nav.v === origin + "/", nav);
  }

  const violations = await policyViolations(driver);
  check("no securitypolicyviolation", Array.isArray(violations) && violations.length === 0, violations);

  const png = await takeScreenshot(driver);
  writeFileSync(join(outDir, "dev-server-e2e.png"), Buffer.from(png, "base64"));
  console.log(`screenshot: ${join(outDir, "dev-server-e2e.png")}`);

  // Last, since they raise violations themselves: the content-security policy is in force on
  // this origin too, though the server sends none.
  const evalRefused = await driver.executeScript(`try { window.eval("1"); return false; } catch { return true; }`);
  check("the content-security policy is in force (eval refused)", evalRefused === true, evalRefused);
  const inline = await driver.executeScript(`
    const s = document.createElement("script");
    s.textContent = "window.__inlineRan = true;";
    document.head.appendChild(s);
    return window.__inlineRan === true;`);
  check("an inline script does not run", inline === false, inline);
} catch (e) {
  check("run", false, String(e && e.stack ? e.stack : e));
} finally {
  await endSession(app, driver, driverProcess, check);
}
process.exit(failures.length ? 1 : 0);
