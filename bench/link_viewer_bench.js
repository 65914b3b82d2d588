// The shared-link page's two speed figures, each beside its peer in the same page: a large original read
// through the worker against libsodium.js opening the same chunks from memory, and the first 40 thumbnails
// of a large link against fetching and opening the same 40 blobs in a bare loop. Prints one JSON line.
"use strict";

const fs = require("fs");
const { run } = require(process.env.OMBREL_BROWSER_DIR + "/browser.js");

const plan = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const WAIT = { timeout: 600000 };
const TICKS = 100; // USER_HZ on Linux

// CPU-seconds of the browser and every process under it.
function treeCpu(rootPid) {
  const parents = new Map();
  const cpu = new Map();
  for (const name of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync("/proc/" + name + "/stat", "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      parents.set(Number(name), Number(fields[1]));
      cpu.set(Number(name), (Number(fields[11]) + Number(fields[12])) / TICKS);
    } catch (e) {
      // gone meanwhile
    }
  }
  let total = 0;
  for (const [pid, seconds] of cpu) {
    for (let at = pid; at > 1; at = parents.get(at) || 0) {
      if (at === rootPid) {
        total += seconds;
        break;
      }
    }
  }
  return total;
}

async function phase(pid, body) {
  const cpu = treeCpu(pid);
  const wall = Date.now();
  const extra = await body();
  return Object.assign({ wall: (Date.now() - wall) / 1000, cpu: treeCpu(pid) - cpu }, extra || {});
}

// What the peers need of the link: its key from the fragment and the opened manifest.
const openLink = () => {
  const s = window.sodium;
  const [id, key64] = location.hash.slice(1).split(".");
  const key = s.from_base64(key64, s.base64_variants.URLSAFE_NO_PADDING);
  const dir = new URL(".", location.href);
  return fetch(new URL(id + "/manifest", dir), { cache: "no-store" })
    .then((r) => r.arrayBuffer())
    .then((buf) => {
      const blob = new Uint8Array(buf);
      const plain = s.crypto_aead_xchacha20poly1305_ietf_decrypt(
        null,
        blob.subarray(25),
        new TextEncoder().encode("links/" + id + "/manifest"),
        blob.subarray(1, 25),
        key
      );
      const manifest = JSON.parse(new TextDecoder().decode(plain));
      const fileKey = (item) =>
        s.crypto_secretbox_open_easy(
          s.from_base64(item.k.c, s.base64_variants.ORIGINAL),
          s.from_base64(item.k.n, s.base64_variants.ORIGINAL),
          key
        );
      return { id, dir, manifest, fileKey };
    });
};

run(async (session) => {
  const pid = session.browser.process().pid;
  const page = await session.browser.newPage();
  page.setDefaultTimeout(WAIT.timeout);
  await page.setViewport({ width: 1280, height: 900 });
  const out = {};

  // A large original.
  await page.goto(plan.large);
  await page.waitForSelector("body[data-state=shown]", WAIT);
  await page.waitForSelector("body[data-worker=controlled]", WAIT);
  await page.click(".tile[data-index='0']");
  await page.waitForSelector("#item a.download", WAIT);
  const href = await page.$eval("#item a.download", (a) => a.href);
  const readAll = (url) =>
    fetch(url).then(async (res) => {
      const reader = res.body.getReader();
      let bytes = 0;
      for (;;) {
        const r = await reader.read();
        if (r.done) return bytes;
        bytes += r.value.length;
      }
    });
  out.worker = await phase(pid, async () => ({ bytes: await page.evaluate(readAll, href) }));
  // The floor the bucket sets: the stored object read whole, nothing opened.
  const storedUrl = await page.evaluate(
    "(" + openLink.toString() + ")().then((link) => new URL(link.id + '/' + link.manifest.items[0].o, link.dir).href)"
  );
  out.raw = await phase(pid, async () => ({ bytes: await page.evaluate(readAll, storedUrl) }));
  // The page's policy allows no eval; the debugger's own evaluation is not bound by it.
  await page.evaluate(
    "(" +
      openLink.toString() +
      ")().then(async (link) => {" +
      "const item = link.manifest.items[0];" +
      "const res = await fetch(new URL(link.id + '/' + item.o, link.dir), { cache: 'no-store' });" +
      "window.__bench = { stored: new Uint8Array(await res.arrayBuffer()), key: link.fileKey(item), size: item.size };" +
      "})"
  );
  out.memory = await phase(pid, async () => ({
    bytes: await page.evaluate(() => {
      const s = window.sodium;
      const { stored, key, size } = window.__bench;
      const header = stored.subarray(0, 24);
      const chunk = 1 << header[5];
      const finalIndex = Math.floor(size / chunk);
      const counter = (out, at, index, final) => {
        const view = new DataView(out.buffer);
        view.setUint32(at, index, true);
        view.setUint32(at + 4, final ? 1 : 0, true);
      };
      let bytes = 0;
      for (let index = 0; index <= finalIndex; index++) {
        const final = index === finalIndex;
        const start = 24 + index * (chunk + 16);
        const end = final ? stored.length : start + chunk + 16;
        const nonce = new Uint8Array(24);
        nonce.set(header.subarray(8, 24));
        counter(nonce, 16, index, final);
        const ad = new Uint8Array(32);
        ad.set(header);
        counter(ad, 24, index, final);
        bytes += s.crypto_aead_xchacha20poly1305_ietf_decrypt(null, stored.subarray(start, end), ad, nonce, key).length;
      }
      window.__bench = null;
      return bytes;
    }),
  }));

  // The first 40 thumbnails of a large link.
  await page.goto("about:blank");
  let shown = null;
  out.thumbs = await phase(pid, async () => {
    await page.goto(plan.many);
    await page.waitForSelector("body[data-state=shown]", { timeout: WAIT.timeout, polling: "raf" });
    shown = { wall: Date.now(), cpu: treeCpu(pid) };
    await page.waitForFunction(
      () => document.querySelectorAll(".tile[data-thumb=drawn]").length >= 40,
      { timeout: WAIT.timeout, polling: "raf" }
    );
    shown = { wall: (Date.now() - shown.wall) / 1000, cpu: treeCpu(pid) - shown.cpu };
  });
  // From the grid's first showing: the page's own start (its script and libsodium) left out.
  out.afterShown = shown;
  await page.evaluate("(" + openLink.toString() + ")().then((link) => { window.__link = link; })");
  const loop = (decode) =>
    page.evaluate(async (decode) => {
      const s = window.sodium;
      const link = window.__link;
      for (const item of link.manifest.items.slice(0, 40)) {
        const res = await fetch(new URL(link.id + "/" + item.s, link.dir), { cache: "no-store" });
        const blob = new Uint8Array(await res.arrayBuffer());
        const plain = s.crypto_aead_xchacha20poly1305_ietf_decrypt(
          null,
          blob.subarray(25),
          new TextEncoder().encode("files/" + item.id + "/thumb_s"),
          blob.subarray(1, 25),
          link.fileKey(item)
        );
        if (decode) (await createImageBitmap(new Blob([plain]))).close();
      }
    }, decode);
  out.bareLoop = await phase(pid, () => loop(false));
  out.bareLoopDecoded = await phase(pid, () => loop(true));
  return out;
});
