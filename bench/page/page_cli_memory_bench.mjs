// node page_cli_memory_bench.mjs <trawlex> <work dir> <file> <tails> <last> <query text> <context> <queries>:
// the real app opens the file through the page; once it is active and its memory has settled,
// `trawlex tail --source ID --last N` runs `tails` times, then `trawlex query TEXT --context N`
// `queries` times, each from a shell's client. After each answer the app's RSS and its peak while
// answering are printed beside the RSS before the first, with the answer's lines, bytes and hash
// (equal hashes: equal answers).
import { driverChildApp, inPage, processMemory, startSession } from "./webdriver.mjs";
import { byText, findShown, waitFor } from "./ui.mjs";
import { openFile } from "./page_actions.mjs";
import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { chmodSync, existsSync, mkdirSync, realpathSync, rmSync,
         writeFileSync } from "node:fs";
import { join } from "node:path";

const [app, work, file, tailsText, lastText, queryText, contextText, queriesText] = process.argv.slice(2);
const MIB = 2 ** 20;
const appReal = realpathSync(app);
const answers = join(work, "dialog-answers");
const home = join(work, "home");
rmSync(home, { recursive: true, force: true });
for (const dir of ["config", "data", "cache", "runtime"]) mkdirSync(join(home, dir), { recursive: true });
chmodSync(join(home, "runtime"), 0o700);
const env = {
  ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, "config"), XDG_DATA_HOME: join(home, "data"),
  XDG_CACHE_HOME: join(home, "cache"), XDG_RUNTIME_DIR: join(home, "runtime"), TRAWLEX_TEST_DIALOG_ANSWERS: answers,
};

// The peak is counted afresh from the current size ("5": Linux resets VmHWM).
const resetPeak = (pid) => writeFileSync(`/proc/${pid}/clear_refs`, "5");

// RSS once two readings a second apart differ by under 1 MiB (or after 30 s).
async function settledRss(pid) {
  let last = processMemory(pid).rss;
  for (let i = 0; i < 30; i++) {
    await new Promise((r) => setTimeout(r, 1000));
    const now = processMemory(pid).rss;
    if (Math.abs(now - last) < MIB) return now;
    last = now;
  }
  return last;
}

// Runs the client to its end: lines, bytes and a hash of its output with the source's id left
// out, so that answers of different runs compare.
function client(args, sourceId) {
  return new Promise((resolve, reject) => {
    const child = spawn(app, args, { env, stdio: ["ignore", "pipe", "inherit"] });
    const hash = createHash("sha256");
    let bytes = 0, lines = 0, partial = "";
    const started = performance.now();
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (text) => {
      bytes += Buffer.byteLength(text);
      const parts = (partial + text).split("\n");
      partial = parts.pop();
      lines += parts.length;
      for (const line of parts) hash.update(line.replaceAll(sourceId, "SOURCE") + "\n");
    });
    child.on("error", reject);
    child.on("close", (code) => {
      if (partial) {
        lines++;
        hash.update(partial.replaceAll(sourceId, "SOURCE"));
      }
      resolve({ code, bytes, lines, seconds: (performance.now() - started) / 1000,
               hash: hash.digest("hex").slice(0, 16) });
    });
  });
}

const fixed = (x, digits = 1) => (Number.isFinite(x) ? x.toFixed(digits) : "-");
const mib = (bytes) => fixed(bytes / MIB);

const { driver, driverProcess } = await startSession(app, "trawlex", env);
let pid = null;
try {
  pid = await waitFor("the app's process", () => driverChildApp(driverProcess.pid, appReal), 10000);
  await findShown(driver, byText("Open file", "button"), 20000);
  await openFile({ driver, answers }, file);
  const source = await waitFor("the source to be active", async () => {
    const listed = await inPage(driver, `return await shell.invoke("list_sources", {});`);
    const s = listed.ok ? listed.v[0] : null;
    return s && s.status === "active" ? s : null;
  }, 300000, 200);
  console.log(`${file}: ${source.entryCount} entries, source ${source.id}`);
  const before = await settledRss(pid);
  console.log(`app RSS before the answers: ${mib(before)} MiB`);
  const asks = [];
  for (let i = 0; i < Number(tailsText); i++)
    asks.push([`tail --last ${lastText}`, ["tail", "--source", source.id, "--last", lastText]]);
  for (let i = 0; i < Number(queriesText); i++)
    asks.push([`query ${JSON.stringify(queryText)} --context ${contextText}`, ["query", queryText, "--context", contextText]]);
  for (const [what, args] of asks) {
    resetPeak(pid);
    const r = await client(args, source.id);
    const peak = processMemory(pid).peak;
    const after = await settledRss(pid);
    console.log(`${what}: exit ${r.code}, ${r.lines} lines, ${mib(r.bytes)} MiB, hash ${r.hash}, ${fixed(r.seconds, 2)} s; ` +
                `app RSS after ${mib(after)} MiB (${after >= before ? "+" : ""}${mib(after - before)} beside before), ` +
                `peak while answering ${mib(peak)} MiB`);
  }
} catch (e) {
  console.log(`error: ${e && e.message ? e.message : e}`);
  process.exitCode = 1;
} finally {
  await driver.quit().catch(() => {});
  if (pid !== null && !(await waitFor("the app to exit", () => !existsSync(`/proc/${pid}`), 10000).catch(() => false))) {
    try { process.kill(pid, "SIGKILL"); } catch {}
  }
  driverProcess.kill();
}
