// The shared-link page. It reads the link id and key (or password salt) from the address's fragment,
// opens the sealed manifest and draws the photos. The fragment never leaves this script: it is not sent,
// logged or stored, and keys live only in memory (and in the worker, for this page alone).
(function () {
  "use strict";

  var MANIFEST_MAX = 16 * 1024 * 1024;
  var THUMB_MAX = 32 * 1024 * 1024;
  var LOCK_MAX = 4096;
  var PARALLEL_THUMBS = 6;
  // How far past the window a thumbnail starts loading.
  var VIEW_MARGIN = 400;
  var META_BYTES = 4096;
  var CHUNK = 1048576;
  var OVERHEAD = 17;
  var HEADER_BYTES = 109;

  var dir = new URL(".", location.href);
  var base = new URL("..", dir);
  var root = document.getElementById("app");
  var state = { linkId: null, key: null, manifest: null, items: [], worker: null, workerReady: null };
  var ready = window.sodium.ready;

  function el(tag, cls, text) {
    var node = document.createElement(tag);
    if (cls) node.className = cls;
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }

  function clear(node) {
    while (node.firstChild) node.removeChild(node.firstChild);
  }

  function notice(title, detail) {
    clear(root);
    var box = el("div", "notice");
    box.setAttribute("role", "alert");
    box.appendChild(el("h1", null, title));
    if (detail) box.appendChild(el("p", null, detail));
    root.appendChild(box);
    document.body.setAttribute("data-state", "refused");
  }

  function b64uToBytes(text) {
    return window.sodium.from_base64(text, window.sodium.base64_variants.URLSAFE_NO_PADDING);
  }

  function b64ToBytes(text) {
    return window.sodium.from_base64(text, window.sodium.base64_variants.ORIGINAL);
  }

  function utf8(text) {
    return new TextEncoder().encode(text);
  }

  // The object's bytes, refused past `limit`: the answer is cancelled at once, so an oversized object
  // neither fills memory nor keeps holding the connection.
  function fetchBytes(url, limit) {
    return fetch(url, { credentials: "omit", referrerPolicy: "no-referrer", cache: "no-store" }).then(
      function (res) {
        if (!res.ok) {
          if (res.body) res.body.cancel().catch(function () {});
          var err = new Error("status " + res.status);
          err.status = res.status;
          throw err;
        }
        var reader = res.body.getReader();
        if (Number(res.headers.get("content-length") || "0") > limit) {
          reader.cancel().catch(function () {});
          throw new Error("too large");
        }
        var pieces = [];
        var total = 0;
        function next() {
          return reader.read().then(function (r) {
            if (r.done) {
              var out = new Uint8Array(total);
              var at = 0;
              pieces.forEach(function (piece) {
                out.set(piece, at);
                at += piece.length;
              });
              return out;
            }
            total += r.value.length;
            if (total > limit) {
              reader.cancel().catch(function () {});
              throw new Error("too large");
            }
            pieces.push(r.value);
            return next();
          });
        }
        return next();
      }
    );
  }

  // A sealed blob: version byte 1, 24-byte nonce, XChaCha20-Poly1305 ciphertext bound to `context`.
  function openBlob(blob, key, context) {
    if (blob.length < 41 || blob[0] !== 1) throw new Error("sealed blob");
    return window.sodium.crypto_aead_xchacha20poly1305_ietf_decrypt(
      null,
      blob.subarray(25),
      utf8(context),
      blob.subarray(1, 25),
      key
    );
  }

  function unwrapKey(wrapped, key) {
    if (!wrapped || typeof wrapped.n !== "string" || typeof wrapped.c !== "string") throw new Error("key");
    var nonce = b64ToBytes(wrapped.n);
    var cipher = b64ToBytes(wrapped.c);
    if (nonce.length !== 24 || cipher.length !== 48) throw new Error("key");
    return window.sodium.crypto_secretbox_open_easy(cipher, nonce, key);
  }

  function readFragment() {
    try {
      return fragmentOf(location.hash.replace(/^#/, ""));
    } catch (e) {
      // Base64 with stray bits in its last character.
      return null;
    }
  }

  function fragmentOf(text) {
    var keyed = /^([0-9a-f]{32})\.([A-Za-z0-9_-]{43})$/.exec(text);
    if (keyed) {
      var key = b64uToBytes(keyed[2]);
      if (key.length === 32) return { id: keyed[1], key: key };
    }
    var locked = /^([0-9a-f]{32})\.p\.([A-Za-z0-9_-]{22})$/.exec(text);
    if (locked) {
      var salt = b64uToBytes(locked[2]);
      if (salt.length === 16) return { id: locked[1], salt: salt };
    }
    return null;
  }

  function isId(value) {
    return typeof value === "string" && /^[0-9a-f]{32}$/.test(value);
  }

  function finite(value) {
    return typeof value === "number" && isFinite(value);
  }

  // The manifest as far as the page shows it; anything else of the wrong shape refuses the whole link.
  function readManifest(json) {
    if (!json || typeof json !== "object" || Array.isArray(json)) throw new Error("manifest");
    if (typeof json.v !== "number" || Math.floor(json.v) !== json.v) throw new Error("manifest version");
    if (json.v > 1) {
      var newer = new Error("newer");
      newer.newer = true;
      throw newer;
    }
    if (!Array.isArray(json.items) || !Array.isArray(json.sections)) throw new Error("manifest lists");
    var items = json.items.map(function (raw) {
      if (!raw || typeof raw !== "object" || Array.isArray(raw)) throw new Error("link item");
      if (typeof raw.id !== "string" || !raw.k || typeof raw.k !== "object") throw new Error("link item");
      return {
        id: raw.id,
        kind: typeof raw.kind === "string" ? raw.kind : "image",
        k: raw.k,
        e: finite(raw.e) ? raw.e : 2,
        s: isId(raw.s) ? raw.s : null,
        l: isId(raw.l) ? raw.l : null,
        o: isId(raw.o) ? raw.o : null,
        mime: typeof raw.mime === "string" ? raw.mime : null,
        fileName: typeof raw.fileName === "string" ? raw.fileName : null,
        captureMs: finite(raw.captureMs) ? raw.captureMs : null,
        caption: typeof raw.caption === "string" ? raw.caption : null,
        w: finite(raw.w) ? raw.w : null,
        h: finite(raw.h) ? raw.h : null,
        r: finite(raw.r) ? Math.trunc(raw.r) & 3 : 0,
        ed: readEdit(raw.ed),
        size: finite(raw.size) ? raw.size : 0,
        oBytes: finite(raw.oBytes) ? raw.oBytes : 0,
        md: raw.md && typeof raw.md === "object" && raw.md.v === 1 ? raw.md : null,
      };
    });
    var sections = [];
    json.sections.forEach(function (raw) {
      if (!raw || typeof raw !== "object" || Array.isArray(raw)) return;
      var indexes = Array.isArray(raw.items)
        ? raw.items.filter(function (i) {
            return typeof i === "number" && Math.floor(i) === i && i >= 0 && i < items.length;
          })
        : [];
      sections.push({ title: typeof raw.title === "string" ? raw.title : null, items: indexes });
    });
    return {
      title: typeof json.title === "string" ? json.title : "",
      expiresMs: finite(json.expiresMs) ? json.expiresMs : null,
      originals: json.originals === true,
      details: json.details === true,
      sections: sections,
      items: items,
      add: readAdd(json.add),
    };
  }

  function clamp(value, low, high, otherwise) {
    if (!finite(value)) return otherwise;
    return Math.min(high, Math.max(low, value));
  }

  function readEdit(raw) {
    if (!raw || typeof raw !== "object" || Array.isArray(raw)) return null;
    var crop = [0, 0, 1, 1];
    if (Array.isArray(raw.c) && raw.c.length === 4 && raw.c.every(finite)) {
      var c = raw.c.map(function (v) {
        return clamp(v, 0, 1, 0);
      });
      if (c[2] - c[0] >= 0.02 && c[3] - c[1] >= 0.02) crop = c;
    }
    var t = raw.t && typeof raw.t === "object" && !Array.isArray(raw.t) ? raw.t : {};
    var tone = {};
    ["ex", "bk", "wh", "ct", "hi", "sh", "wa", "ti", "sa", "vb", "cl", "sk"].forEach(function (k) {
      tone[k] = clamp(t[k], -1, 1, 0);
    });
    return { crop: crop, angle: clamp(raw.a, -45, 45, 0), brightness: clamp(raw.b, -1, 1, 0), tone: tone };
  }

  function readAdd(raw) {
    if (!raw || typeof raw !== "object" || Array.isArray(raw)) return null;
    if (typeof raw.pk !== "string" || typeof raw.prefix !== "string") return null;
    if (!raw.fields || typeof raw.fields !== "object" || Array.isArray(raw.fields)) return null;
    var names = Object.keys(raw.fields);
    for (var i = 0; i < names.length; i++) if (typeof raw.fields[names[i]] !== "string") return null;
    if (!Number.isInteger(raw.maxBytes) || !Number.isInteger(raw.untilMs)) return null;
    var pk;
    try {
      pk = b64uToBytes(raw.pk);
    } catch (e) {
      return null;
    }
    if (pk.length !== 32) return null;
    return {
      pk: pk,
      prefix: raw.prefix,
      fields: raw.fields,
      maxBytes: raw.maxBytes,
      untilMs: raw.untilMs,
      waiting: Number.isInteger(raw.waiting) && raw.waiting >= 1 ? raw.waiting : 0,
    };
  }

  // ---- opening

  function start() {
    var fragment = readFragment();
    if (!fragment) {
      notice("This link is incomplete.", "Check that the whole address was copied.");
      return;
    }
    state.linkId = fragment.id;
    if (fragment.key) {
      openWith(fragment.key);
    } else {
      askPassword(fragment.salt);
    }
  }

  function askPassword(salt) {
    fetchBytes(new URL(state.linkId + "/lock", dir), LOCK_MAX).then(
      function (bytes) {
        var lock;
        try {
          lock = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes));
        } catch (e) {
          lock = null;
        }
        if (
          !lock ||
          lock.v !== 1 ||
          lock.alg !== "argon2id13" ||
          !Number.isInteger(lock.ops) ||
          !Number.isInteger(lock.mem) ||
          lock.ops < 1 ||
          lock.ops > 10 ||
          lock.mem < 8192 ||
          lock.mem > 268435456 ||
          typeof lock.n !== "string" ||
          typeof lock.c !== "string"
        ) {
          notice("This link could not be opened.", "Its password lock is not one this page can open.");
          return;
        }
        showPasswordForm(salt, lock);
      },
      function (err) {
        if (err.status === 404 || err.status === 403) {
          notice("This link is no longer available.");
        } else {
          notice("This link could not be opened.", "The photos could not be reached. Try again later.");
        }
      }
    );
  }

  function showPasswordForm(salt, lock) {
    clear(root);
    var form = el("form", "password");
    form.id = "password-form";
    form.appendChild(el("h1", null, "This link has a password"));
    var label = el("label", null, "Password");
    var input = el("input");
    input.type = "password";
    input.id = "password";
    input.autocomplete = "off";
    label.appendChild(input);
    form.appendChild(label);
    var button = el("button", null, "Open");
    button.type = "submit";
    form.appendChild(button);
    var message = el("p", "error");
    message.id = "password-error";
    message.setAttribute("role", "status");
    form.appendChild(message);
    root.appendChild(form);
    document.body.setAttribute("data-state", "password");
    input.focus();
    form.addEventListener("submit", function (event) {
      event.preventDefault();
      button.disabled = true;
      message.textContent = "Opening…";
      // Let the text show before the key derivation holds the thread.
      setTimeout(function () {
        var key = null;
        try {
          var passwordKey = window.sodium.crypto_pwhash(
            32,
            utf8(input.value),
            salt,
            lock.ops,
            lock.mem,
            window.sodium.crypto_pwhash_ALG_ARGON2ID13
          );
          key = window.sodium.crypto_secretbox_open_easy(b64ToBytes(lock.c), b64ToBytes(lock.n), passwordKey);
          window.sodium.memzero(passwordKey);
        } catch (e) {
          key = null;
        }
        if (!key || key.length !== 32) {
          button.disabled = false;
          message.textContent = "Wrong password.";
          document.body.setAttribute("data-state", "wrong-password");
          return;
        }
        input.value = "";
        openWith(key);
      }, 0);
    });
  }

  function openWith(key) {
    state.key = key;
    var sealed = early && early.id === state.linkId ? early.manifest : null;
    early = null;
    (sealed || fetchBytes(new URL(state.linkId + "/manifest", dir), MANIFEST_MAX)).then(
      function (sealed) {
        var manifest;
        try {
          var text = new TextDecoder("utf-8", { fatal: true }).decode(
            openBlob(sealed, key, "links/" + state.linkId + "/manifest")
          );
          manifest = readManifest(JSON.parse(text));
        } catch (err) {
          if (err && err.newer) {
            notice("This link was made by a newer version of Ombrel.", "It cannot be shown here.");
          } else {
            notice("This link could not be opened.", "Check that the whole address was copied.");
          }
          return;
        }
        if (manifest.expiresMs !== null && Date.now() >= manifest.expiresMs) {
          notice("This link has expired.");
          return;
        }
        state.manifest = manifest;
        show(manifest);
      },
      function (err) {
        if (err.status === 404 || err.status === 403) {
          notice("This link is no longer available.");
        } else {
          notice("This link could not be opened.", "The photos could not be reached. Try again later.");
        }
      }
    );
  }

  // ---- the grid

  function show(manifest) {
    clear(root);
    var header = el("header", "top");
    header.appendChild(el("h1", "title", manifest.title || "Shared photos"));
    var count = manifest.items.length;
    header.appendChild(el("p", "count", count === 1 ? "1 item" : count + " items"));
    root.appendChild(header);
    if (manifest.add) root.appendChild(uploadPanel(manifest.add));
    var queue = thumbQueue();
    var observer = new IntersectionObserver(
      function (entries) {
        entries.forEach(function (entry) {
          if (!entry.isIntersecting) return;
          observer.unobserve(entry.target);
          queue.push(entry.target);
        });
        queue.settle();
      },
      { rootMargin: VIEW_MARGIN + "px" }
    );
    // A file key is unwrapped when its item is first drawn or opened: a large link shows at once.
    state.items = manifest.items.map(function (item) {
      return { item: item, fileKey: undefined };
    });
    manifest.sections.forEach(function (section) {
      var block = el("section", "section");
      if (section.title !== null) block.appendChild(el("h2", null, section.title));
      var grid = el("div", "grid");
      section.items.forEach(function (index) {
        grid.appendChild(tile(index, observer));
      });
      block.appendChild(grid);
      root.appendChild(block);
    });
    document.body.setAttribute("data-state", "shown");
    // The tiles in view start loading now, not a frame later when the observer first reports them.
    var reach = window.innerHeight + VIEW_MARGIN;
    var waiting = root.querySelectorAll(".tile[data-thumb=waiting]");
    for (var i = 0; i < waiting.length; i++) {
      var box = waiting[i].getBoundingClientRect();
      if (box.top > reach) break;
      if (box.bottom < -VIEW_MARGIN) continue;
      observer.unobserve(waiting[i]);
      queue.push(waiting[i]);
    }
    // The worker's script is large: it loads once the first thumbnails are in, not in their way.
    if (document.querySelector(".tile[data-thumb=waiting]")) queue.whenIdle(startWorker);
    else startWorker();
  }

  // The item's file key, or null when it does not unwrap.
  function keyOf(entry) {
    if (entry.fileKey === undefined) {
      try {
        entry.fileKey = unwrapKey(entry.item.k, state.key);
      } catch (e) {
        entry.fileKey = null;
      }
    }
    return entry.fileKey;
  }

  function tile(index, observer) {
    var entry = state.items[index];
    var button = el("button", "tile");
    button.type = "button";
    button.setAttribute("data-index", String(index));
    button.setAttribute("data-kind", entry.item.kind);
    button.setAttribute("aria-label", entry.item.fileName || entry.item.kind);
    if (!entry.item.s) {
      button.classList.add("placeholder");
      button.setAttribute("data-thumb", "none");
    } else {
      button.setAttribute("data-thumb", "waiting");
      observer.observe(button);
    }
    if (entry.item.kind === "video") button.appendChild(el("span", "badge", "▶"));
    button.addEventListener("click", function () {
      openItem(index);
    });
    return button;
  }

  // Thumbnails load as they come into view, a few at a time.
  function thumbQueue() {
    var waiting = [];
    var running = 0;
    var idle = [];
    function next() {
      while (running < PARALLEL_THUMBS && waiting.length > 0) {
        var node = waiting.shift();
        running++;
        loadThumb(node).then(function () {
          running--;
          next();
        });
      }
      if (running === 0 && waiting.length === 0) idle.splice(0).forEach(function (f) {
        f();
      });
    }
    return {
      push: function (node) {
        waiting.push(node);
        next();
      },
      // Runs `f` once nothing is loading, checked as each batch of tiles comes into view.
      whenIdle: function (f) {
        idle.push(f);
      },
      settle: next,
    };
  }

  function loadThumb(node) {
    var index = Number(node.getAttribute("data-index"));
    var entry = state.items[index];
    if (!keyOf(entry)) {
      node.classList.add("placeholder");
      node.setAttribute("data-thumb", "none");
      return Promise.resolve();
    }
    node.setAttribute("data-thumb", "loading");
    return picture(entry, "s").then(
      function (canvas) {
        canvas.className = "thumb";
        node.insertBefore(canvas, node.firstChild);
        node.setAttribute("data-thumb", "drawn");
      },
      function () {
        node.classList.add("placeholder");
        node.setAttribute("data-thumb", "failed");
      }
    );
  }

  // A thumbnail opened, decoded and drawn as the library shows it: turned, cropped and toned.
  function picture(entry, slot) {
    var item = entry.item;
    var name = slot === "l" ? item.l || item.s : item.s;
    var source = slot === "l" && item.l ? "thumb_l" : "thumb_s";
    return fetchBytes(new URL(state.linkId + "/" + name, dir), THUMB_MAX)
      .then(function (sealed) {
        var plain = openBlob(sealed, keyOf(entry), "files/" + item.id + "/" + source);
        return createImageBitmap(new Blob([plain]));
      })
      .then(function (bitmap) {
        return draw(bitmap, item);
      });
  }

  function draw(bitmap, item) {
    var edit = item.ed;
    var crop = edit ? edit.crop : [0, 0, 1, 1];
    var turns = item.r;
    // As the library draws it: cropped and straightened in the unturned picture, then turned.
    var cw = Math.max(1, Math.round((crop[2] - crop[0]) * bitmap.width));
    var ch = Math.max(1, Math.round((crop[3] - crop[1]) * bitmap.height));
    var odd = turns % 2 === 1;
    var canvas = document.createElement("canvas");
    if (!edit && turns === 0) {
      // Drawn as it is: the bitmap is handed to the canvas, with no drawing surface of its own.
      canvas.width = bitmap.width;
      canvas.height = bitmap.height;
      canvas.getContext("bitmaprenderer").transferFromImageBitmap(bitmap);
      return canvas;
    }
    canvas.width = odd ? ch : cw;
    canvas.height = odd ? cw : ch;
    var ctx = canvas.getContext("2d");
    ctx.filter = toneFilter(edit);
    ctx.translate(canvas.width / 2, canvas.height / 2);
    ctx.rotate((turns * Math.PI) / 2);
    if (edit && edit.angle) {
      var rad = (edit.angle * Math.PI) / 180;
      // Scaled so the straightened picture still fills the crop.
      var s = Math.abs(Math.cos(rad)) + Math.abs(Math.sin(rad)) * Math.max(cw / ch, ch / cw);
      ctx.rotate(rad);
      ctx.scale(s, s);
    }
    ctx.translate((0.5 - (crop[0] + crop[2]) / 2) * bitmap.width, (0.5 - (crop[1] + crop[3]) / 2) * bitmap.height);
    ctx.drawImage(bitmap, -bitmap.width / 2, -bitmap.height / 2);
    bitmap.close();
    return canvas;
  }

  // The library's tone is approximated with the canvas's own filters.
  function toneFilter(edit) {
    if (!edit) return "none";
    var t = edit.tone;
    var brightness = 1 + edit.brightness * 0.5 + t.ex * 0.5 + (t.wh - t.bk) * 0.1 + (t.sh - t.hi) * 0.05;
    var contrast = 1 + t.ct * 0.4 + t.cl * 0.15;
    var saturate = 1 + t.sa * 0.8 + t.vb * 0.4;
    var parts = [
      "brightness(" + Math.max(0, brightness).toFixed(3) + ")",
      "contrast(" + Math.max(0, contrast).toFixed(3) + ")",
      "saturate(" + Math.max(0, saturate).toFixed(3) + ")",
    ];
    if (t.wa > 0) parts.push("sepia(" + (t.wa * 0.3).toFixed(3) + ")");
    if (t.wa < 0 || t.ti !== 0) parts.push("hue-rotate(" + (t.wa * -8 + t.ti * 10).toFixed(1) + "deg)");
    return parts.join(" ");
  }

  // ---- one item

  function openItem(index) {
    var entry = state.items[index];
    var item = entry.item;
    var old = document.getElementById("item");
    if (old) old.remove();
    var layer = el("div", "item");
    layer.id = "item";
    layer.setAttribute("role", "dialog");
    layer.setAttribute("aria-modal", "true");
    var close = el("button", "close", "Close");
    close.type = "button";
    close.addEventListener("click", function () {
      layer.remove();
    });
    layer.appendChild(close);
    var stage = el("div", "stage");
    layer.appendChild(stage);
    var facts = el("div", "facts");
    if (item.caption) facts.appendChild(el("p", "caption", item.caption));
    if (item.captureMs !== null) facts.appendChild(el("p", "when", captureText(item)));
    if (state.manifest.details && item.md) facts.appendChild(el("p", "details", detailsText(item.md)));
    layer.appendChild(facts);
    document.body.appendChild(layer);
    if (!keyOf(entry)) {
      stage.appendChild(el("p", "placeholder-text", "This photo cannot be shown."));
      return;
    }
    var original = item.o && state.manifest.originals ? originalUrl(index) : null;
    if (item.kind === "video" && original) {
      original.then(function (url) {
        var video = el("video");
        video.controls = true;
        video.preload = "metadata";
        video.src = url;
        stage.appendChild(video);
      });
    } else if (entry.item.s || entry.item.l) {
      picture(entry, "l").then(
        function (canvas) {
          canvas.className = "large";
          stage.appendChild(canvas);
        },
        function () {
          stage.appendChild(el("p", "placeholder-text", "This photo cannot be shown."));
        }
      );
    }
    if (original) {
      original.then(function (url) {
        // A plain navigation, which the worker answers as an attachment: a download attribute would send
        // the request past the worker.
        var link = el("a", "download", "Download original");
        link.href = url;
        facts.appendChild(link);
      });
    }
  }

  function captureText(item) {
    var date = new Date(item.captureMs);
    var options = { dateStyle: "medium", timeStyle: "short" };
    var tz = item.md && Number.isInteger(item.md.tz) && Math.abs(item.md.tz) <= 1080 ? item.md.tz : null;
    if (tz !== null) {
      // Shown at the place's own time.
      date = new Date(item.captureMs + tz * 60000);
      options.timeZone = "UTC";
    }
    return new Intl.DateTimeFormat(undefined, options).format(date);
  }

  function detailsText(md) {
    var parts = [];
    var camera = [md.make, md.model].filter(function (v) {
      return typeof v === "string" && v.trim() !== "";
    });
    if (camera.length) parts.push(camera.join(" ").slice(0, 200));
    if (typeof md.lens === "string" && md.lens.trim()) parts.push(md.lens.slice(0, 100));
    if (finite(md.f)) parts.push("ƒ/" + md.f);
    if (finite(md.exp)) parts.push(md.exp >= 1 ? md.exp + " s" : "1/" + Math.round(1 / md.exp) + " s");
    if (Number.isInteger(md.iso)) parts.push("ISO " + md.iso);
    if (finite(md.mm)) parts.push(md.mm + " mm");
    if (typeof md.place === "string" && md.place.trim()) parts.push(md.place.slice(0, 100));
    return parts.join(" · ");
  }

  // A name a download may carry: no folders, no control characters, nothing a file system refuses.
  function cleanName(name) {
    var cleaned = String(name)
      .replace(/[\u0000-\u001f\u007f-\u009f\u200b-\u200f\u202a-\u202e\u2066-\u2069]/g, "")
      .replace(/[\\/:*?"<>|]/g, "_")
      .replace(/^[\s.]+|[\s.]+$/g, "");
    if (cleaned.length > 200) cleaned = cleaned.slice(0, 200);
    return cleaned || "photo";
  }

  // ---- the worker that serves originals

  function startWorker() {
    if (state.workerReady || !("serviceWorker" in navigator)) return;
    state.workerReady = navigator.serviceWorker
      .register("viewer-sw.js", { scope: "./" })
      .then(function () {
        return navigator.serviceWorker.ready;
      })
      .then(function () {
        if (navigator.serviceWorker.controller) return navigator.serviceWorker.controller;
        return new Promise(function (resolve) {
          navigator.serviceWorker.addEventListener("controllerchange", function () {
            resolve(navigator.serviceWorker.controller);
          });
        });
      });
    state.workerReady.then(function () {
      document.body.setAttribute("data-worker", "controlled");
    });
  }

  function randomHex(bytes) {
    return window.sodium.to_hex(window.sodium.randombytes_buf(bytes));
  }

  var originals = {};
  // The address the worker answers for one original; the worker holds its key for this page only.
  function originalUrl(index) {
    if (originals[index]) return originals[index];
    var entry = state.items[index];
    var item = entry.item;
    startWorker();
    if (!state.workerReady) return Promise.reject(new Error("no worker"));
    originals[index] = state.workerReady.then(function (controller) {
      var token = randomHex(16);
      var url = new URL(state.linkId + "/~/" + token + "/" + encodeURIComponent(cleanName(item.fileName || "photo")), dir);
      return new Promise(function (resolve, reject) {
        var channel = new MessageChannel();
        channel.port1.onmessage = function (event) {
          if (event.data && event.data.ok) resolve(url.href);
          else reject(new Error("worker"));
        };
        controller.postMessage(
          {
            type: "original",
            token: token,
            source: new URL(state.linkId + "/" + item.o, dir).href,
            key: keyOf(entry),
            version: item.e,
            size: item.size,
            mime: item.mime || "application/octet-stream",
            name: cleanName(item.fileName || "photo"),
          },
          [channel.port2]
        );
      });
    });
    return originals[index];
  }

  // ---- uploads

  function objectSize(size) {
    return HEADER_BYTES + META_BYTES + OVERHEAD + size + OVERHEAD * Math.max(1, Math.ceil(size / CHUNK));
  }

  function uploadPanel(add) {
    var panel = el("section", "upload");
    panel.id = "upload";
    if (Date.now() >= add.untilMs) {
      panel.appendChild(el("p", "closed", "Adding photos to this link has closed."));
      return panel;
    }
    panel.appendChild(el("h2", null, "Add your photos"));
    if (add.waiting > 0)
      panel.appendChild(
        el("p", "waiting", add.waiting === 1 ? "1 upload is waiting for review." : add.waiting + " uploads are waiting for review.")
      );
    var from = el("input");
    from.id = "upload-from";
    from.type = "text";
    from.maxLength = 60;
    from.placeholder = "Your name";
    from.autocomplete = "name";
    var files = el("input");
    files.id = "upload-files";
    files.type = "file";
    files.multiple = true;
    files.accept = "image/*,video/*";
    var send = el("button", null, "Send");
    send.id = "upload-send";
    send.type = "button";
    var progress = el("progress");
    progress.id = "upload-progress";
    progress.max = 1;
    progress.value = 0;
    var status = el("p", "status");
    status.id = "upload-status";
    status.setAttribute("role", "status");
    var list = el("ul", "sent");
    list.id = "upload-list";
    [from, files, send, progress, status, list].forEach(function (node) {
      panel.appendChild(node);
    });
    send.addEventListener("click", function () {
      var chosen = Array.prototype.slice.call(files.files || []);
      if (!chosen.length) {
        status.textContent = "Choose photos or videos first.";
        return;
      }
      send.disabled = true;
      var sent = 0;
      var refused = 0;
      var chain = Promise.resolve();
      chosen.forEach(function (file) {
        chain = chain.then(function () {
          var row = el("li", null, file.name);
          list.appendChild(row);
          if (file.size < 1 || objectSize(file.size) > add.maxBytes) {
            refused++;
            row.className = "refused";
            row.textContent = file.name + ": too large for this link";
            return;
          }
          if (Date.now() >= add.untilMs) {
            refused++;
            row.className = "refused";
            row.textContent = file.name + ": adding photos has closed";
            return;
          }
          status.textContent = "Sending " + file.name + "…";
          return uploadFile(add, file, from.value, function (fraction) {
            progress.value = fraction;
          }).then(
            function () {
              sent++;
              row.className = "done";
              row.textContent = file.name + ": sent";
            },
            function () {
              refused++;
              row.className = "refused";
              row.textContent = file.name + ": could not be sent";
            }
          );
        });
      });
      chain.then(function () {
        send.disabled = false;
        progress.value = 1;
        status.textContent =
          (sent === 1 ? "1 file sent." : sent + " files sent.") + (refused ? " " + refused + " not sent." : "");
        panel.setAttribute("data-done", String(sent + refused));
      });
    });
    return panel;
  }

  // One file as a contribution: the content key sealed to the link, a fixed-size meta message, then
  // the file in 1 MiB messages, read a piece at a time.
  function encryptFile(add, file, from, onProgress) {
    var sodium = window.sodium;
    var contentKey = sodium.crypto_secretstream_xchacha20poly1305_keygen();
    var sealed = sodium.crypto_box_seal(contentKey, add.pk);
    var init = sodium.crypto_secretstream_xchacha20poly1305_init_push(contentKey);
    sodium.memzero(contentKey);
    var head = new Uint8Array(5);
    head.set([0x5a, 0x56, 0x43, 0x49, 1]);
    var parts = [head, sealed, init.header];
    var name = file.name;
    var meta;
    for (;;) {
      var record = { v: 1, name: name, size: file.size };
      var sender = String(from || "").trim();
      if (sender) record.from = sender.slice(0, 60);
      if (file.type) record.mime = file.type;
      if (finite(file.lastModified)) record.lastModified = file.lastModified;
      record.id = randomHex(16);
      meta = utf8(JSON.stringify(record));
      if (meta.length <= META_BYTES && name.length <= 1024) break;
      name = Array.from(name).slice(0, -8).join("");
    }
    var padded = new Uint8Array(META_BYTES).fill(0x20);
    padded.set(meta);
    parts.push(sodium.crypto_secretstream_xchacha20poly1305_push(init.state, padded, null, 0));
    var offset = 0;
    function step() {
      if (offset >= file.size) return Promise.resolve();
      var end = Math.min(file.size, offset + CHUNK);
      return file
        .slice(offset, end)
        .arrayBuffer()
        .then(function (buffer) {
          var last = end >= file.size;
          var tag = last ? sodium.crypto_secretstream_xchacha20poly1305_TAG_FINAL : 0;
          parts.push(sodium.crypto_secretstream_xchacha20poly1305_push(init.state, new Uint8Array(buffer), null, tag));
          offset = end;
          onProgress(offset / file.size);
          return step();
        });
    }
    return step().then(function () {
      return new Blob(parts, { type: "application/octet-stream" });
    });
  }

  function uploadFile(add, file, from, onProgress) {
    return encryptFile(add, file, from, function (f) {
      onProgress(f * 0.5);
    }).then(function (object) {
      var form = new FormData();
      Object.keys(add.fields).forEach(function (name) {
        form.append(name, add.fields[name]);
      });
      form.append("key", add.prefix + randomHex(16));
      form.append("file", object);
      return new Promise(function (resolve, reject) {
        var xhr = new XMLHttpRequest();
        xhr.open("POST", base.href);
        xhr.upload.onprogress = function (event) {
          if (event.lengthComputable) onProgress(0.5 + (event.loaded / event.total) * 0.5);
        };
        xhr.onload = function () {
          if (xhr.status >= 200 && xhr.status < 300) resolve();
          else reject(new Error("status " + xhr.status));
        };
        xhr.onerror = function () {
          reject(new Error("network"));
        };
        xhr.send(form);
      });
    });
  }

  window.addEventListener("pagehide", function () {
    if (navigator.serviceWorker && navigator.serviceWorker.controller)
      navigator.serviceWorker.controller.postMessage({ type: "forget" });
  });

  // A keyed link's manifest is fetched while libsodium starts; only the link id goes out, as it would.
  var early = (function () {
    var keyed = /^#([0-9a-f]{32})\.[A-Za-z0-9_-]{43}$/.exec(location.hash);
    if (!keyed) return null;
    var manifest = fetchBytes(new URL(keyed[1] + "/manifest", dir), MANIFEST_MAX);
    manifest.catch(function () {});
    return { id: keyed[1], manifest: manifest };
  })();

  ready.then(start, function () {
    notice("This page could not start.", "Its decryption could not be loaded.");
  });
})();
