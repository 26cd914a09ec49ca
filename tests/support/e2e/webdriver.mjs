// What the end-to-end tests share: a check list, a WebDriver session on a window started by
// WebKitWebDriver, and scripts run in the page.
import { Builder } from "selenium-webdriver";
import { spawn } from "node:child_process";
import { createServer } from "node:net";
import { readdirSync, readFileSync } from "node:fs";

export function createChecks() {
  const failures = [];
  function check(name, ok, detail) {
    console.log(`${ok ? "ok  " : "FAIL"} ${name}${ok ? "" : `: ${JSON.stringify(detail)}`}`);
    if (!ok) failures.push(name);
  }
  return { check, failures };
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

async function waitForDriver(url, deadlineMs) {
  const end = Date.now() + deadlineMs;
  while (Date.now() < end) {
    try {
      const res = await fetch(`${url}/status`);
      if (res.ok) return;
    } catch {}
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("WebKitWebDriver did not start");
}

// Polls `condition` (sync or async) every 100 ms until it holds or the deadline passes; its last
// answer.
export async function waitUntil(condition, deadlineMs) {
  const end = Date.now() + deadlineMs;
  while (Date.now() < end) {
    if (await condition()) return true;
    await new Promise((r) => setTimeout(r, 100));
  }
  return condition();
}

// Records every content-security policy violation of the page from now on.
export function recordPolicyViolations(driver) {
  return driver.executeScript(`
    window.__violations = [];
    document.addEventListener("securitypolicyviolation", (e) => {
      window.__violations.push(e.violatedDirective + " " + e.blockedURI);
    });`);
}

// The violations recorded since recordPolicyViolations.
export function policyViolations(driver) {
  return driver.executeScript("return window.__violations");
}

// Starts the driver and, through it, `app --automation`; resolves once the page has loaded.
// The session's browser name must be the one the app gives its automation session. The app
// inherits the driver's environment: this process's, or `env` when given.
export async function startSession(app, browserName, env = process.env) {
  const port = await freePort();
  const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: ["ignore", "inherit", "inherit"], env });
  const url = `http://127.0.0.1:${port}`;
  try {
    await waitForDriver(url, 10000);
    const driver = await new Builder()
      .usingServer(url)
      .withCapabilities({ browserName, "webkitgtk:browserOptions": { binary: app, args: ["--automation"] } })
      .build();
    await driver.manage().setTimeouts({ script: 20000, pageLoad: 20000 });
    await driver.wait(async () => (await driver.executeScript("return document.readyState")) === "complete", 10000);
    return { driver, driverProcess };
  } catch (e) {
    driverProcess.kill();
    throw e;
  }
}

// Runs `body` in the page as an async script; it gets `shell` and `args` and must return a value.
export function inPage(driver, body, args = {}) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const args = arguments[0];
    const shell = window.__TRAWLEX_SHELL__;
    (async () => { ${body} })().then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e) }));
  `, args);
}

// Closes the window, checks that this ended the app, and stops the driver.
export async function endSession(app, driver, driverProcess, check) {
  if (driver) {
    const running = appProcesses(app).length > 0;
    await driver.quit().catch(() => {});
    const gone = await waitUntil(() => appProcesses(app).length === 0, 10000);
    check("the app exits when its window is closed", running && gone, { running, left: appProcesses(app) });
  }
  if (driverProcess) driverProcess.kill();
}

// Processes of `app` started for automation (by the driver, so their ids are not known here).
export function appProcesses(app) {
  const found = [];
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const argv = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
      if (argv[0] === app && argv.includes("--automation")) found.push(pid);
    } catch {}
  }
  return found;
}
