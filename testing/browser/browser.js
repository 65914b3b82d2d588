// Starts Debian's Chromium headless for a test, with a throwaway profile, and stops it again. No browser is
// ever downloaded: the one found on PATH (or named by OMBREL_CHROMIUM) is driven by puppeteer-core.
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const puppeteer = require("puppeteer-core");

function findChromium() {
  const named = process.env.OMBREL_CHROMIUM;
  if (named) return named;
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch (e) {
        // not here
      }
    }
  }
  throw new Error("no chromium on PATH");
}

async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "ombrel-chromium-"));
  const args = [
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--lang=en-US",
  ];
  // Chromium refuses to start as root with its sandbox; users of the project are not root.
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({
    executablePath: findChromium(),
    headless: true,
    args,
    userDataDir: profile,
    // Pages show dates in the visitor's zone and language: fixed, so screenshots compare across machines.
    env: { ...process.env, TZ: "UTC", LANG: "en_US.UTF-8" },
    handleSIGINT: false,
    handleSIGTERM: false,
    handleSIGHUP: false,
  });
  return {
    browser,
    profile,
    async close() {
      try {
        await browser.close();
      } finally {
        fs.rmSync(profile, { recursive: true, force: true });
      }
    },
  };
}

// Runs `body` with a fresh browser and prints its result as one line of JSON; failures too, so the caller
// reads a reason instead of a crash.
async function run(body) {
  let session = null;
  let out;
  try {
    session = await launch();
    out = await body(session);
  } catch (error) {
    out = { error: String((error && error.stack) || error) };
  } finally {
    if (session) await session.close().catch(() => {});
  }
  process.stdout.write(JSON.stringify(out) + "\n");
}

module.exports = { launch, run, findChromium };
