// What a visitor does with a shared link, in Chromium; each scenario reports what it saw as JSON for the
// GoogleTest that published the link. Every wait is for an event or a selector, never for a time.
"use strict";

const fs = require("fs");
const path = require("path");
const { run } = require(process.env.OMBREL_BROWSER_DIR + "/browser.js");

const plan = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const WAIT = { timeout: 60000 };

async function openPage(session, log) {
  const page = await session.browser.newPage();
  page.setDefaultTimeout(WAIT.timeout);
  await page.setViewport({ width: 1280, height: 900 });
  page.on("request", (request) => {
    log.push({ url: request.url(), method: request.method(), referer: request.headers()["referer"] || "" });
  });
  page.on("console", (message) => {
    // The browser's own look for a site icon is no fault of the page.
    const where = (message.location() && message.location().url) || "";
    if (where.endsWith("/favicon.ico")) return;
    if (message.type() === "error" || message.type() === "warning") log.push({ console: message.text(), where });
  });
  page.on("pageerror", (error) => log.push({ pageerror: String(error) }));
  return page;
}

// The page is done: refused with a notice, asking for a password, or showing the link.
async function settled(page) {
  await page.waitForSelector("body:not([data-state=opening])", WAIT);
  return page.evaluate(() => ({
    state: document.body.getAttribute("data-state"),
    heading: (document.querySelector("h1") || {}).textContent || "",
    href: location.href,
  }));
}

async function thumbsDone(page) {
  await page.waitForFunction(
    () => Array.from(document.querySelectorAll(".tile")).every((t) => /^(drawn|failed|none)$/.test(t.dataset.thumb)),
    WAIT
  );
}

function shown(page) {
  return page.evaluate(() => ({
    title: document.querySelector("h1.title").textContent,
    titleChildren: document.querySelector("h1.title").children.length,
    sections: Array.from(document.querySelectorAll("section.section")).map((s) => ({
      title: s.querySelector("h2") ? s.querySelector("h2").textContent : null,
      tiles: Array.from(s.querySelectorAll(".tile")).map((t) => ({
        index: Number(t.dataset.index),
        kind: t.dataset.kind,
        thumb: t.dataset.thumb,
        width: t.querySelector("canvas") ? t.querySelector("canvas").width : 0,
        height: t.querySelector("canvas") ? t.querySelector("canvas").height : 0,
      })),
    })),
  }));
}

async function storageLeft(page) {
  return page.evaluate(async () => ({
    localStorage: localStorage.length,
    sessionStorage: sessionStorage.length,
    cookie: document.cookie,
    indexedDB: (await indexedDB.databases()).length,
    caches: (await caches.keys()).length,
  }));
}

async function screenshots(page, name) {
  const files = [];
  for (const scheme of ["light", "dark"]) {
    await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
    for (const width of [390, 1280]) {
      await page.setViewport({ width, height: width < 600 ? 844 : 900 });
      await thumbsDone(page);
      const file = path.join(plan.shots, name + "-" + scheme + "-" + width + ".png");
      await page.screenshot({ path: file });
      files.push(file);
    }
  }
  await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: "light" }]);
  await page.setViewport({ width: 1280, height: 900 });
  return files;
}

// Opens one item and reads its original through the worker: the digest of the whole, and one range.
async function original(page, index, range) {
  await page.click(".tile[data-index='" + index + "']");
  await page.waitForSelector("#item a.download", WAIT);
  return page.evaluate(async (range) => {
    const link = document.querySelector("#item a.download");
    const whole = await fetch(link.href);
    const bytes = await whole.arrayBuffer();
    const digest = Array.from(new Uint8Array(await crypto.subtle.digest("SHA-256", bytes)))
      .map((b) => b.toString(16).padStart(2, "0"))
      .join("");
    const out = {
      status: whole.status,
      size: bytes.byteLength,
      sha256: digest,
      disposition: whole.headers.get("content-disposition"),
      sameOrigin: new URL(link.href).origin === location.origin,
    };
    if (range) {
      const part = await fetch(link.href, { headers: { Range: "bytes=" + range[0] + "-" + range[1] } });
      const partBytes = new Uint8Array(await part.arrayBuffer());
      out.range = {
        status: part.status,
        contentRange: part.headers.get("content-range"),
        hex: Array.from(partBytes)
          .map((b) => b.toString(16).padStart(2, "0"))
          .join(""),
      };
    }
    const video = document.querySelector("#item video");
    if (video) {
      if (video.readyState < 1) await new Promise((resolve) => video.addEventListener("loadedmetadata", resolve, { once: true }));
      out.videoDuration = video.duration;
      const seeked = new Promise((resolve) => video.addEventListener("seeked", resolve, { once: true }));
      video.currentTime = video.duration / 2;
      await seeked;
      out.videoSeekedTo = video.currentTime;
    }
    document.querySelector("#item .close").click();
    return out;
  }, range || null);
}

// A read of an original that the bucket no longer holds intact must fail, not end short.
async function brokenOriginal(page, index) {
  await page.click(".tile[data-index='" + index + "']");
  await page.waitForSelector("#item a.download", WAIT);
  return page.evaluate(async () => {
    const link = document.querySelector("#item a.download");
    let outcome;
    try {
      const res = await fetch(link.href);
      const bytes = await res.arrayBuffer();
      outcome = { failed: false, size: bytes.byteLength };
    } catch (e) {
      outcome = { failed: true };
    }
    document.querySelector("#item .close").click();
    return outcome;
  });
}

const scenarios = {
  // The link as a visitor first sees it, a reload, the originals and what is left behind.
  async tour(session) {
    const log = [];
    const page = await openPage(session, log);
    await page.goto(plan.url);
    const first = await settled(page);
    if (first.state !== "shown") return { first, log };
    await thumbsDone(page);
    const view = await shown(page);
    await page.waitForSelector("body[data-worker=controlled]", WAIT);
    await page.reload();
    await settled(page);
    await thumbsDone(page);
    const worker = await page.evaluate(async () => {
      const registration = await navigator.serviceWorker.getRegistration();
      return {
        controlled: navigator.serviceWorker.controller !== null,
        scope: registration ? registration.scope : null,
      };
    });
    await page.waitForSelector("body[data-worker=controlled]", WAIT);
    const originals = {};
    for (const want of plan.originals || []) originals[want.index] = await original(page, want.index, want.range);
    const broken = {};
    for (const index of plan.broken || []) broken[index] = await brokenOriginal(page, index);
    let details = null;
    if (plan.detailsIndex !== undefined) {
      await page.click(".tile[data-index='" + plan.detailsIndex + "']");
      await page.waitForSelector("#item .facts", WAIT);
      details = await page.evaluate(() => ({
        caption: (document.querySelector("#item .caption") || {}).textContent || null,
        when: (document.querySelector("#item .when") || {}).textContent || null,
        details: (document.querySelector("#item .details") || {}).textContent || null,
      }));
      if (plan.shots) {
        await page.waitForSelector("#item canvas.large", WAIT);
        for (const [scheme, width] of [["light", 1280], ["dark", 390]]) {
          await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
          await page.setViewport({ width, height: width < 600 ? 844 : 900 });
          const file = path.join(plan.shots, "item-" + scheme + "-" + width + ".png");
          await page.screenshot({ path: file });
          details.shots = (details.shots || []).concat([file]);
        }
        await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: "light" }]);
        await page.setViewport({ width: 1280, height: 900 });
      }
      await page.click("#item .close");
    }
    const shots = plan.shots ? await screenshots(page, plan.name || "tour") : [];
    const storage = await storageLeft(page);
    return { first, view, worker, originals, broken, details, storage, shots, log, origin: new URL(plan.url).origin };
  },

  // A password link: a wrong password, then the right one.
  async password(session) {
    const log = [];
    const page = await openPage(session, log);
    await page.goto(plan.url);
    const first = await settled(page);
    if (first.state !== "password") return { first, log };
    const shots = [];
    if (plan.shots) {
      const file = path.join(plan.shots, "password-light-390.png");
      await page.setViewport({ width: 390, height: 844 });
      await page.screenshot({ path: file });
      shots.push(file);
      await page.setViewport({ width: 1280, height: 900 });
    }
    const enter = (text) => page.$eval("#password", (input, text) => (input.value = text), text);
    await enter(plan.wrong);
    await page.click("#password-form button");
    await page.waitForSelector("body[data-state=wrong-password]", WAIT);
    const wrong = await page.evaluate(() => ({
      message: document.getElementById("password-error").textContent,
      tiles: document.querySelectorAll(".tile").length,
    }));
    await enter(plan.right);
    await page.click("#password-form button");
    await page.waitForSelector("body[data-state=shown]", WAIT);
    await thumbsDone(page);
    const view = await shown(page);
    const storage = await storageLeft(page);
    return { first, wrong, view, storage, shots, log };
  },

  // Addresses the page refuses, each with its notice; and the older pages that hand on to this one.
  async notices(session) {
    const out = [];
    const log = [];
    const page = await openPage(session, log);
    const shots = [];
    for (const url of plan.urls) {
      // Which address a slow or stuck run was at, on the test's error output.
      process.stderr.write("notices: " + out.length + " at " + new Date().toISOString() + "\n");
      await page.goto("about:blank");
      await page.goto(url);
      await page.waitForFunction(() => location.pathname.endsWith("/viewer.html"), WAIT);
      const seen = await settled(page);
      seen.tiles = await page.evaluate(() => document.querySelectorAll(".tile").length);
      out.push(seen);
      if (plan.shots && shots.length === 0) {
        for (const scheme of ["light", "dark"]) {
          await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
          const file = path.join(plan.shots, "notice-" + scheme + "-1280.png");
          await page.screenshot({ path: file });
          shots.push(file);
        }
        await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: "light" }]);
      }
    }
    return { pages: out, shots, log };
  },

  // Originals saved by the browser's own downloads: each one's suggested name, its end, and what is left
  // in the folder.
  async download(session) {
    const log = [];
    const page = await openPage(session, log);
    const cdp = await session.browser.target().createCDPSession();
    await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: plan.folder, eventsEnabled: true });
    const begun = {};
    const ended = {};
    const waiters = {};
    cdp.on("Browser.downloadWillBegin", (event) => (begun[event.guid] = event.suggestedFilename));
    cdp.on("Browser.downloadProgress", (event) => {
      if (event.state === "completed" || event.state === "canceled") {
        ended[event.guid] = event.state;
        if (waiters[event.guid]) waiters[event.guid]();
      }
    });
    await page.goto(plan.url);
    const first = await settled(page);
    if (first.state !== "shown") return { first, log };
    await page.waitForSelector("body[data-worker=controlled]", WAIT);
    const downloads = [];
    for (const index of plan.indexes) {
      await page.click(".tile[data-index='" + index + "']");
      await page.waitForSelector("#item a.download", WAIT);
      const known = new Set(Object.keys(begun));
      const started = new Promise((resolve) => {
        const check = (event) => {
          if (known.has(event.guid)) return;
          cdp.off("Browser.downloadWillBegin", check);
          resolve(event.guid);
        };
        cdp.on("Browser.downloadWillBegin", check);
      });
      await page.click("#item a.download");
      const guid = await started;
      if (!ended[guid]) await new Promise((resolve) => (waiters[guid] = resolve));
      downloads.push({ index, name: begun[guid], state: ended[guid] });
      await page.click("#item .close");
    }
    return { first, downloads, files: fs.readdirSync(plan.folder).sort(), log };
  },

  // Files sent through the page's upload form.
  async upload(session) {
    const log = [];
    const page = await openPage(session, log);
    await page.goto(plan.url);
    const first = await settled(page);
    if (first.state !== "shown") return { first, log };
    const panel = await page.evaluate(() => {
      const node = document.getElementById("upload");
      return {
        present: !!node,
        closed: !!(node && node.querySelector(".closed")),
        form: !!document.getElementById("upload-files"),
        waiting: node && node.querySelector(".waiting") ? node.querySelector(".waiting").textContent : null,
      };
    });
    if (!panel.form) return { first, panel, log };
    if (plan.from) await page.type("#upload-from", plan.from);
    const input = await page.$("#upload-files");
    await input.uploadFile(...plan.files);
    const posts = () => log.filter((r) => r.method === "POST").length;
    const before = posts();
    await page.click("#upload-send");
    await page.waitForSelector("#upload[data-done='" + plan.files.length + "']", WAIT);
    const rows = await page.evaluate(() =>
      Array.from(document.querySelectorAll("#upload-list li")).map((li) => ({ text: li.textContent, state: li.className }))
    );
    const shots = [];
    if (plan.shots) {
      for (const scheme of ["light", "dark"]) {
        await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
        for (const width of [390, 1280]) {
          await page.setViewport({ width, height: width < 600 ? 844 : 900 });
          await thumbsDone(page);
          const file = path.join(plan.shots, "upload-" + scheme + "-" + width + ".png");
          await page.screenshot({ path: file });
          shots.push(file);
        }
      }
    }
    return { first, panel, rows, posts: posts() - before, shots, log };
  },
};

run(async (session) => {
  const scenario = scenarios[plan.scenario];
  if (!scenario) throw new Error("no scenario " + plan.scenario);
  return scenario(session);
});
