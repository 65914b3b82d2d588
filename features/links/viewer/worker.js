// The shared-link page's worker: it answers the page's addresses of originals by fetching the stored
// object and decrypting it on the fly, chunk by chunk, so videos seek and downloads stream. A page hands
// it one file key at a time; the key serves that page alone and is dropped when the page goes.
(function () {
  "use strict";

  var CHUNKED_HEADER = 24;
  var TAG = 16;
  var TRAILER = 4;
  var STREAM_HEADER = 24;
  var STREAM_MESSAGE = 1048576 + 17;
  // Bytes read from the bucket ahead of the chunk being opened, and chunks opened ahead of the reader.
  var READ_AHEAD = 8 * 1048576;
  var OPENED_AHEAD = 4;

  // token -> { client, source, key, version, size, mime, name, header }
  var files = new Map();
  var ready = self.sodium.ready;

  self.addEventListener("install", function (event) {
    self.skipWaiting();
    // Everything but the originals' addresses goes straight to the network, without waking the worker.
    if (event.addRoutes) {
      event.waitUntil(
        event
          .addRoutes({ condition: { not: { urlPattern: { pathname: "*/~/*" } } }, source: "network" })
          .catch(function () {})
      );
    }
  });
  self.addEventListener("activate", function (event) {
    event.waitUntil(self.clients.claim());
  });

  function forgetGone() {
    return self.clients.matchAll({ includeUncontrolled: true, type: "window" }).then(function (list) {
      var alive = new Set(
        list.map(function (c) {
          return c.id;
        })
      );
      files.forEach(function (entry, token) {
        if (!alive.has(entry.client)) {
          self.sodium.memzero(entry.key);
          files.delete(token);
        }
      });
    });
  }

  self.addEventListener("message", function (event) {
    var data = event.data || {};
    var client = event.source && event.source.id;
    if (!client) return;
    if (data.type === "forget") {
      files.forEach(function (entry, token) {
        if (entry.client === client) {
          self.sodium.memzero(entry.key);
          files.delete(token);
        }
      });
      return;
    }
    if (data.type !== "original") return;
    var port = event.ports && event.ports[0];
    var sameOrigin = false;
    try {
      sameOrigin = new URL(data.source).origin === self.location.origin;
    } catch (e) {
      sameOrigin = false;
    }
    var ok =
      sameOrigin &&
      typeof data.token === "string" &&
      /^[0-9a-f]{32}$/.test(data.token) &&
      data.key instanceof Uint8Array &&
      data.key.length === 32 &&
      Number.isFinite(data.size) &&
      data.size >= 0;
    if (ok) {
      files.set(data.token, {
        client: client,
        source: data.source,
        key: data.key,
        version: data.version === 1 ? 1 : 2,
        size: data.size,
        mime: typeof data.mime === "string" ? data.mime : "application/octet-stream",
        name: typeof data.name === "string" ? data.name : "photo",
        header: null,
      });
    }
    event.waitUntil(forgetGone());
    if (port) port.postMessage({ ok: ok });
  });

  function tokenOf(url) {
    var match = /\/[0-9a-f]{32}\/~\/([0-9a-f]{32})\/[^/]*$/.exec(url.pathname);
    return match ? match[1] : null;
  }

  self.addEventListener("fetch", function (event) {
    var url = new URL(event.request.url);
    if (url.origin !== self.location.origin) return;
    var token = tokenOf(url);
    if (!token) return;
    event.respondWith(
      ready.then(function () {
        return answer(event, token);
      })
    );
  });

  function refuse(status) {
    return new Response(null, { status: status });
  }

  function answer(event, token) {
    var entry = files.get(token);
    if (!entry) return refuse(404);
    // A page's own requests carry its id; a download it starts has none, and is served while it lives.
    var owner = event.clientId || "";
    if (owner && owner !== entry.client) return refuse(404);
    return self.clients.get(entry.client).then(function (client) {
      if (!client) {
        files.delete(token);
        return refuse(404);
      }
      if (event.request.method !== "GET") return refuse(405);
      return entry.version === 1 ? wholeStream(entry) : chunked(entry, event.request.headers.get("range"));
    });
  }

  function disposition(entry) {
    var ascii = entry.name.replace(/[^\x20-\x7e]/g, "_").replace(/["\\]/g, "_");
    return 'attachment; filename="' + ascii + "\"; filename*=UTF-8''" + encodeURIComponent(entry.name);
  }

  function storedRange(url, first, last) {
    var headers = { Range: "bytes=" + first + "-" + (last === null ? "" : last) };
    return fetch(url, { headers: headers, credentials: "omit", referrerPolicy: "no-referrer", cache: "no-store" }).then(
      function (res) {
        if (res.status !== 206 && !(res.status === 200 && first === 0)) throw new Error("status " + res.status);
        return res;
      }
    );
  }

  // One read at a time from a stream, and one reader waiting for it: a failure is kept, and either way
  // the waiting reader wakes.
  function readLoop() {
    var waiter = null;
    var loop = {
      reading: false,
      failed: null,
      // Starts `read`; `got` takes its result.
      run: function (read, got) {
        loop.reading = true;
        read.then(
          function (value) {
            loop.reading = false;
            got(value);
            wake();
          },
          function (e) {
            loop.reading = false;
            loop.failed = e || new Error("read failed");
            wake();
          }
        );
      },
      wait: function () {
        return new Promise(function (resolve) {
          waiter = resolve;
        });
      },
    };
    function wake() {
      if (waiter) {
        var w = waiter;
        waiter = null;
        w();
      }
    }
    return loop;
  }

  // Reads a stream in pieces of a size asked for. It keeps reading ahead, up to `ahead` bytes, so the
  // network goes on while a chunk is opened.
  function byteReader(reader, ahead) {
    var pending = [];
    var pendingBytes = 0;
    var done = false;
    var wanted = 0;
    var loop = readLoop();
    function pump() {
      if (loop.reading || done || loop.failed || pendingBytes >= Math.max(ahead, wanted)) return;
      loop.run(reader.read(), function (r) {
        if (r.done) {
          done = true;
        } else {
          pending.push(r.value);
          pendingBytes += r.value.length;
        }
        pump();
      });
    }
    function fill(count) {
      wanted = count;
      pump();
      if (pendingBytes >= count || done) return Promise.resolve();
      if (loop.failed) return Promise.reject(loop.failed);
      return loop.wait().then(function () {
        return fill(count);
      });
    }
    return {
      // Up to `count` bytes; fewer only at the end of the stream.
      take: function (count) {
        return fill(count).then(function () {
          var n = Math.min(count, pendingBytes);
          var out;
          // A piece that holds the whole read is handed on without a copy.
          if (pending.length > 0 && pending[0].length >= n) {
            out = pending[0].subarray(0, n);
            if (pending[0].length === n) pending.shift();
            else pending[0] = pending[0].subarray(n);
          } else {
            out = new Uint8Array(n);
            var at = 0;
            while (at < n) {
              var head = pending[0];
              var use = Math.min(head.length, n - at);
              out.set(head.subarray(0, use), at);
              at += use;
              if (use === head.length) pending.shift();
              else pending[0] = head.subarray(use);
            }
          }
          pendingBytes -= n;
          wanted = 0;
          pump();
          return out;
        });
      },
      cancel: function () {
        done = true;
        return reader.cancel().catch(function () {});
      },
    };
  }

  // Reads a stored range in units of planned sizes (every unit `unit` bytes, the last one up to `last`),
  // straight into a few buffers that are reused: the bucket's bytes are copied once, and a large original
  // allocates no new memory per chunk. A unit handed out stays valid until the next take. It reads ahead,
  // up to `ahead` units, so the network goes on while a chunk is opened.
  function unitReader(reader, unit, last, count, ahead) {
    var pool = [];
    var filled = [];
    var started = 0;
    var loop = readLoop();
    var held = null;
    function fill(buffer, at, want) {
      if (at >= want) return Promise.resolve(new Uint8Array(buffer, 0, want));
      return reader.read(new Uint8Array(buffer, at, want - at)).then(function (r) {
        // The buffer comes back in the answer, moved; a cancelled stream gives none and no bytes.
        if (!r.value) return new Uint8Array(0);
        if (r.done) return new Uint8Array(r.value.buffer, 0, at);
        return fill(r.value.buffer, at + r.value.byteLength, want);
      });
    }
    function pump() {
      if (loop.reading || loop.failed || started >= count || filled.length >= ahead) return;
      var want = started === count - 1 ? last : unit;
      started++;
      loop.run(fill(pool.pop() || new ArrayBuffer(Math.max(unit, last)), 0, want), function (view) {
        filled.push(view);
        if (view.length < want) started = count;
        pump();
      });
    }
    function next() {
      if (filled.length > 0) {
        held = filled.shift();
        pump();
        return Promise.resolve(held);
      }
      if (loop.failed) return Promise.reject(loop.failed);
      if (started >= count && !loop.reading) return Promise.resolve(new Uint8Array(0));
      return loop.wait().then(next);
    }
    return {
      take: function () {
        if (held) {
          if (held.byteLength > 0) pool.push(held.buffer);
          held = null;
        }
        pump();
        return next();
      },
      cancel: function () {
        started = count;
        return reader.cancel().catch(function () {});
      },
    };
  }

  // Units of a stored range: a BYOB reader where the browser gives one, else pieces put together.
  function chunkSource(body, unit, last, count) {
    var byob = null;
    try {
      byob = body.getReader({ mode: "byob" });
    } catch (e) {
      byob = null;
    }
    if (byob) return unitReader(byob, unit, last, count, Math.max(2, Math.min(16, Math.floor(READ_AHEAD / unit))));
    var pieces = byteReader(body.getReader(), READ_AHEAD);
    var taken = 0;
    return {
      take: function () {
        return pieces.take(taken++ === count - 1 ? last : unit);
      },
      cancel: pieces.cancel,
    };
  }

  function header(entry) {
    if (entry.header) return Promise.resolve(entry.header);
    return storedRange(entry.source, 0, CHUNKED_HEADER - 1)
      .then(function (res) {
        return res.arrayBuffer();
      })
      .then(function (buf) {
        var bytes = new Uint8Array(buf).subarray(0, CHUNKED_HEADER);
        if (
          bytes.length !== CHUNKED_HEADER ||
          bytes[0] !== 0x5a ||
          bytes[1] !== 0x56 ||
          bytes[2] !== 0x46 ||
          bytes[3] !== 0x32 ||
          bytes[4] !== 2 ||
          bytes[5] < 4 ||
          bytes[5] > 24 ||
          bytes[6] > 1 ||
          bytes[7] !== 0
        )
          throw new Error("not a chunked file");
        entry.header = { bytes: bytes, chunk: Math.pow(2, bytes[5]), padded: bytes[6] === 1 };
        return entry.header;
      });
  }

  function counter(out, at, index, final) {
    new DataView(out.buffer, out.byteOffset).setUint32(at, index, true);
    new DataView(out.buffer, out.byteOffset).setUint32(at + 4, final ? 1 : 0, true);
  }

  function openChunk(h, key, index, final, stored) {
    var nonce = new Uint8Array(24);
    nonce.set(h.bytes.subarray(8, 24));
    counter(nonce, 16, index, final);
    var ad = new Uint8Array(CHUNKED_HEADER + 8);
    ad.set(h.bytes);
    counter(ad, CHUNKED_HEADER, index, final);
    var plain = self.sodium.crypto_aead_xchacha20poly1305_ietf_decrypt(null, stored, ad, nonce, key);
    if (!final) return plain;
    var padding = new DataView(plain.buffer, plain.byteOffset).getUint32(plain.length - TRAILER, true);
    if (padding > plain.length - TRAILER || (!h.padded && padding !== 0)) throw new Error("padding");
    return plain.subarray(0, plain.length - TRAILER - padding);
  }

  function parseRange(text, size) {
    if (!text) return null;
    var m = /^bytes=(\d*)-(\d*)$/.exec(text.trim());
    if (!m || (m[1] === "" && m[2] === "")) return { bad: true };
    var first, last;
    if (m[1] === "") {
      var suffix = Number(m[2]);
      first = Math.max(0, size - suffix);
      last = size - 1;
    } else {
      first = Number(m[1]);
      last = m[2] === "" ? size - 1 : Math.min(Number(m[2]), size - 1);
    }
    if (first > last || first >= size) return { bad: true };
    return { first: first, last: last };
  }

  // A chunked original: the chunks that hold the asked bytes are fetched with one ranged read and
  // opened one by one; a chunk that does not open ends the answer with an error, never with short data.
  function chunked(entry, rangeText) {
    var size = entry.size;
    var range = parseRange(rangeText, size);
    if (range && range.bad)
      return new Response(null, { status: 416, headers: { "Content-Range": "bytes */" + size } });
    var first = range ? range.first : 0;
    var last = range ? range.last : size - 1;
    return header(entry).then(function (h) {
      var C = h.chunk;
      var finalIndex = Math.floor(size / C);
      var from = size === 0 ? 0 : Math.floor(first / C);
      var to = size === 0 ? 0 : Math.floor(last / C);
      if (size === 0) to = finalIndex;
      var startByte = CHUNKED_HEADER + from * (C + TAG);
      var endByte = to >= finalIndex ? null : CHUNKED_HEADER + (to + 1) * (C + TAG) - 1;
      var reader = null;
      var index = from;
      var body = new ReadableStream({
        start: function () {
          return storedRange(entry.source, startByte, endByte).then(function (res) {
            var lastUnit = to === finalIndex ? C + TAG + TRAILER - 1 : C + TAG;
            reader = chunkSource(res.body, C + TAG, lastUnit, to - from + 1);
          });
        },
        pull: function (controller) {
          if (index > to) {
            controller.close();
            return;
          }
          var final = index === finalIndex;
          return reader.take().then(function (stored) {
            var plain;
            try {
              if (!final && stored.length !== C + TAG) throw new Error("cut short");
              plain = openChunk(h, entry.key, index, final, stored);
              if (final && plain.length !== size - finalIndex * C) throw new Error("size");
            } catch (e) {
              controller.error(e);
              reader.cancel();
              return;
            }
            var chunkStart = index * C;
            var a = Math.max(first, chunkStart) - chunkStart;
            var b = Math.min(last + 1, chunkStart + plain.length) - chunkStart;
            if (b > a) controller.enqueue(plain.subarray(a, b));
            index++;
            if (index > to) controller.close();
          });
        },
        cancel: function () {
          if (reader) reader.cancel();
        },
      }, new CountQueuingStrategy({ highWaterMark: OPENED_AHEAD }));
      var headers = {
        "Content-Type": entry.mime,
        "Accept-Ranges": "bytes",
        "Content-Length": String(size === 0 ? 0 : last - first + 1),
        "Content-Disposition": disposition(entry),
        "Cache-Control": "no-store",
      };
      if (range) headers["Content-Range"] = "bytes " + first + "-" + last + "/" + size;
      return new Response(size === 0 ? null : body, { status: range ? 206 : 200, headers: headers });
    });
  }

  // An older secretstream original: one stream from the start, message by message.
  function wholeStream(entry) {
    var reader = null;
    var state = null;
    var finalSeen = false;
    var emitted = 0;
    var body = new ReadableStream({
      start: function () {
        return storedRange(entry.source, 0, null).then(function (res) {
          reader = byteReader(res.body.getReader(), READ_AHEAD);
          return reader.take(STREAM_HEADER).then(function (h) {
            if (h.length !== STREAM_HEADER) throw new Error("cut short");
            state = self.sodium.crypto_secretstream_xchacha20poly1305_init_pull(h, entry.key);
          });
        });
      },
      pull: function (controller) {
        return reader.take(STREAM_MESSAGE).then(function (message) {
          try {
            if (message.length === 0) {
              if (!finalSeen || emitted !== entry.size) throw new Error("cut short");
              controller.close();
              return;
            }
            if (finalSeen || message.length < 17) throw new Error("bad stream");
            var r = self.sodium.crypto_secretstream_xchacha20poly1305_pull(state, message, null);
            if (!r) throw new Error("bad stream");
            if (r.tag === self.sodium.crypto_secretstream_xchacha20poly1305_TAG_FINAL) finalSeen = true;
            emitted += r.message.length;
            if (emitted > entry.size) throw new Error("size");
            if (r.message.length) controller.enqueue(r.message);
          } catch (e) {
            controller.error(e);
            reader.cancel();
          }
        });
      },
      cancel: function () {
        if (reader) reader.cancel();
      },
    }, new CountQueuingStrategy({ highWaterMark: OPENED_AHEAD }));
    return new Response(body, {
      status: 200,
      headers: {
        "Content-Type": entry.mime,
        "Content-Length": String(entry.size),
        "Content-Disposition": disposition(entry),
        "Cache-Control": "no-store",
      },
    });
  }
})();
