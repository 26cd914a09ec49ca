// Drives the shell's test app through WebKitWebDriver: node smoke.mjs <app> <artefact dir>.
import { createChecks, inPage, killWebProcess, startAttachedApp, startSession, waitUntil, webProcesses } from "./webdriver.mjs";
import { writeFileSync } from "node:fs";
import { join } from "node:path";

const [app, outDir] = process.argv.slice(2);
const { check, failures } = createChecks();

let driver;
let driverProcess;
try {
  ({ driver, driverProcess } = await startSession(app, "trawlex-e2e"));

  // Page from the scheme, under the policy.
  const page = await driver.executeScript(`return {
    href: location.href, scriptLoaded: window.__scriptLoaded === true,
    background: getComputedStyle(document.body).backgroundColor,
    text: document.getElementById("root").textContent,
    hasShell: typeof window.__TRAWLEX_SHELL__ === "object",
    inner: [window.innerWidth, window.innerHeight] }`);
  check("page loads from trawlex://localhost", page.href === "trawlex://localhost/index.html", page.href);
  check("script-src 'self' covers the scheme", page.scriptLoaded && page.text === "ready", page);
  check("style-src 'self' covers the scheme", page.background === "rgb(1, 2, 3)", page.background);
  check("bridge injected", page.hasShell, page);
  check("window opens at 1440x900", page.inner[0] === 1440 && page.inner[1] === 900, page.inner);

  // The window carries the app's icon: the compiled-in 32x32 artwork, the same as its PNG.
  const icon = await inPage(driver, `return await shell.invoke("window_icon", {});`);
  check("the window's icon is the 32x32 artwork", icon.ok && icon.v.set && icon.v.width === 32 &&
        icon.v.height === 32 && icon.v.compiledBytes === 4096 && icon.v.sameAsCompiled && icon.v.sameAsPng, icon);

  // A command answers; an unknown one and a bad call reject with the error text.
  const echo = await inPage(driver, `return await shell.invoke("echo", { text: "héllo" });`);
  check("command answers", echo.ok && echo.v === "héllo", echo);
  const bad = await inPage(driver, `return await shell.invoke("echo", {});`);
  check("command error rejects with its text", !bad.ok && bad.e === "missing text", bad);
  // An error of a kind the page acts on rejects with an Error of its text that names the kind.
  const gone = await inPage(driver, `
    try { await shell.invoke("gone_text", {}); return "answered"; }
    catch (e) { return { isError: e instanceof Error, message: e.message, kind: e.kind }; }`);
  check("an error of a kind rejects with that kind beside its text", gone.ok && gone.v.isError &&
        gone.v.message === "text no longer in the file" && gone.v.kind === "textGone", gone);
  const unknown = await inPage(driver, `return await shell.invoke("Echo", {});`);
  check("unknown command", !unknown.ok && unknown.e === "Command Echo not found", unknown);

  // A call without the invoke key gets no answer from any handler.
  const keyless = await inPage(driver, `
    const posted = window.webkit.messageHandlers.trawlexInvoke.postMessage(
      { cmd: "echo", key: "0".repeat(32), payload: JSON.stringify({ text: "x" }) });
    const outcome = posted.then((r) => "answered " + r, (e) => "rejected " + e);
    return await Promise.race([outcome, new Promise((r) => setTimeout(() => r("no answer"), 1000))]);`);
  check("call without the invoke key is dropped", keyless.ok && keyless.v === "no answer", keyless);

  // Channel messages arrive in order, all before the answer.
  const stream = await inPage(driver, `
    const channel = new shell.Channel();
    const seen = [];
    channel.onmessage = (m) => seen.push(m.i);
    const answer = await shell.invoke("count_to", { count: 5000, onMessage: channel });
    return { answer, count: seen.length, ordered: seen.every((v, i) => v === i) };`);
  check("channel messages arrive in order", stream.ok && stream.v.answer === 5000 && stream.v.count === 5000 &&
        stream.v.ordered, stream);

  // App events reach listeners.
  const event = await inPage(driver, `
    let got;
    const received = new Promise((r) => { got = r; });
    const unlisten = await shell.listen("menu:check-updates", (e) => got(e));
    await shell.invoke("ping_event", {});
    const e = await received;
    unlisten();
    return { event: e.event, payload: e.payload };`);
  check("app event reaches the listener", event.ok && event.v.event === "menu:check-updates" &&
        event.v.payload === null, event);

  // At the descriptor limit an answer too large to go inline still answers, with the reason.
  const limited = await inPage(driver, `
    const held = Number(await shell.invoke("take_descriptors", {}));
    const large = await shell.invoke("text_of_length", { length: 100000 }).then((v) => v.length, (e) => String(e));
    const small = await shell.invoke("text_of_length", { length: 100 }).then((v) => v.length, (e) => String(e));
    return { held, large, small };`);
  const givenBack = await inPage(driver, `
    await shell.invoke("give_back_descriptors", {});
    return await shell.invoke("text_of_length", { length: 100000 }).then((v) => v.length, (e) => String(e));`);
  check("a large answer at the descriptor limit is an error that says why",
        limited.ok && limited.v.held > 0 && typeof limited.v.large === "string" &&
        limited.v.large.includes("Too many open files") && limited.v.small === 100, limited);
  check("large answers arrive once descriptors are free", givenBack.ok && givenBack.v === 100000, givenBack);

  // The capability refuses what the window is not granted.
  const exit = await inPage(driver, `return await shell.invoke("plugin:process|exit", { code: 0 });`);
  check("plugin:process|exit is refused", !exit.ok && exit.e.includes("plugin:process|exit"), exit);
  console.log(`     refusal: ${exit.e}`);

  // Navigation away from our origin is refused.
  const nav = await inPage(driver, `
    location.href = "https://example.com/";
    await new Promise((r) => setTimeout(r, 500));
    return location.href;`);
  check("navigation off the origin is refused", nav.ok && nav.v === "trawlex://localhost/index.html", nav);

  // The window keeps its minimum size.
  await driver.manage().window().setRect({ width: 400, height: 300 });
  const shrunk = await driver.executeScript("return [window.innerWidth, window.innerHeight]");
  check("window refuses to shrink below 960x600", shrunk[0] === 960 && shrunk[1] === 600, shrunk);

  const violations = await driver.executeScript("return window.__violations");
  check("no securitypolicyviolation", Array.isArray(violations) && violations.length === 0, violations);

  // Last, since it raises a violation itself: the policy is really in force.
  const evalRefused = await driver.executeScript(`try { window.eval("1"); return false; } catch { return true; }`);
  check("the content-security policy is in force (eval refused)", evalRefused === true, evalRefused);

  const png = await driver.takeScreenshot();
  writeFileSync(join(outDir, "shell-smoke.png"), Buffer.from(png, "base64"));
  console.log(`screenshot: ${join(outDir, "shell-smoke.png")}`);
} catch (e) {
  check("run", false, String(e && e.stack ? e.stack : e));
} finally {
  if (driver) await driver.quit().catch(() => {});
  if (driverProcess) driverProcess.kill();
}

// The web process dies: the window loads its page again, twice; the third death within a minute
// leaves the page given up. On an app started here, since WebKit ends the session at each death.
let attached;
try {
  attached = await startAttachedApp(app, "trawlex-e2e");
  await waitUntil(() => attached.attach().then(() => true, () => false), 15000);
  const echoes = async (d) => {
    const r = await inPage(d, `return await shell.invoke("echo", { text: "back" });`);
    return r.ok && r.v === "back";
  };
  check("an attached session drives the page", await echoes(attached.driver), null);
  for (const death of [1, 2]) {
    // A stream of the dying page, still sending when it dies: none of it may reach the new page.
    await inPage(attached.driver, `const c = new shell.Channel(); shell.invoke("count_to", { count: 200000, onMessage: c }); return null;`);
    const back = await killWebProcess(attached, echoes);
    check(`death ${death}: a new web process answers through the script interface`, back.newProcess, back);
    console.log(`     death ${death}: ${back.seconds.toFixed(2)} s from the kill to an answering page`);
    const again = await inPage(attached.driver, `
      const channel = new shell.Channel();
      const seen = [];
      channel.onmessage = (m) => seen.push(m.i);
      const answer = await shell.invoke("count_to", { count: 5, onMessage: channel });
      let evalRefused = false;
      try { window.eval("1"); } catch { evalRefused = true; }
      return { href: location.href, answer, seen, evalRefused, ready: document.getElementById("root").textContent };`);
    check(`death ${death}: the same entry page, its channels and policy are back`, again.ok &&
          again.v.href === "trawlex://localhost/index.html" && again.v.ready === "ready" && again.v.answer === 5 &&
          JSON.stringify(again.v.seen) === "[0,1,2,3,4]" && again.v.evalRefused, again);
  }
  const pid = attached.appProcess.pid;
  const dying = webProcesses(pid);
  for (const p of dying) process.kill(Number(p), "SIGKILL");
  const given = await waitUntil(() => attached.output().includes("too often to load the page again"), 20000);
  check("death 3 within a minute: the window shows its message instead of loading the page", given &&
        webProcesses(pid).every((p) => dying.includes(p)) && attached.appProcess.exitCode === null,
        { dying, now: webProcesses(pid), exit: attached.appProcess.exitCode, signal: attached.appProcess.signalCode });
} catch (e) {
  check("reload run", false, String(e && e.stack ? e.stack : e));
} finally {
  await attached?.stop();
}
process.exit(failures.length ? 1 : 0);
