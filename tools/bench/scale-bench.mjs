// The messenger with years of history, as a user lives it: the panel signed in and drawn in
// headless Chromium, three loopback relays. Prints, each beside its same-run reference:
//   catch-up  1,000 gift wraps from 50 senders (on all three relays) with 10,000 messages stored:
//             "Sign in" pressed -> all stored and drawn, against the page library's own
//             verify-and-decrypt of the same wraps in the same page; longest main-thread task
//   large     100,000 messages stored: sign-in -> list drawn, opening a 10,000-message
//             conversation, a search keystroke, and the page's script heap beside an empty profile's
//   flood     5,000 junk wraps (valid outer event, undecryptable content) and 200 real ones together:
//             all real ones stored, longest main-thread task
//   strangers 5,000 messages from 500 strangers arriving while signed in: messages stored a second,
//             beside the catch-up's wraps a second, and the page's CPU time per 1,000 beside the
//             catch-up's (with --only catchup,strangers)
// The catch-up is run --runs times (3 unless told), each with relays of its own and a new identity,
// and the medians are printed after the runs' own lines.
// With --delay MS the catch-up's relays are MS away each way, behind the latency proxy.
// Usage: KESTRO_BUILD_DIR=... KESTRO_TEST_PORT_BASE=... node tools/bench/scale-bench.mjs [--only catchup,large,flood,strangers] [--runs N] [--delay MS]
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { getEventHash } from 'nostr-tools/pure';
import * as secp from 'tiny-secp256k1';
import { bytesToHex, hexToBytes } from '@noble/hashes/utils';
import { generateMnemonic } from '@scure/bip39';
import { wordlist } from '@scure/bip39/wordlists/english';
import { launchBrowser, openPage } from '../../tests/support/browser.mjs';
import { ports, relayUrls } from '../../tests/support/config.mjs';
import { startRelay, startStack } from '../../tests/support/services.mjs';
import { startLatencyProxy } from '../../tests/support/latency-proxy.mjs';
import { storeOlderHistory } from './older-history.mjs';
import { handWrap, newKey, nowS, publishRaw } from '../../tests/web/bridge/support.mjs';
import { secretKeyFromMnemonic } from '../../web/bridge/protocol/identity.js';
import { libraryFloorMs } from './library-floor.mjs';

const { values } = parseArgs({
  options: {
    only: { type: 'string', default: 'catchup,large,flood' },
    runs: { type: 'string', default: '3' },
    delay: { type: 'string', default: '0' },
  },
});
// The catch-up is run this many times, each with relays and a device of its own; medians are printed.
const RUNS = Math.max(1, Number(values.runs) || 1);
// --delay MS: the catch-up's relays sit behind the latency proxy, MS each way (a round trip of
// 2 x MS, and one more for each new connection); its figures are printed in round trips too.
const DELAY = Math.max(0, Number(values.delay) || 0);
// The relays' own ports while the proxy holds the configured ones.
const INNER = [ports.serve + 41, ports.serve + 42, ports.serve + 43];
const inRtt = (ms) => (DELAY ? ` = ${(ms / (2 * DELAY)).toFixed(1)} RTT` : '');
const only = new Set(values.only.split(','));
// SCALE_LARGE=N tries the large part with a shorter history.
const LARGE = Number(process.env.SCALE_LARGE) || 100000;
// A step that never completes fails the run with its name instead of waiting for ever.
const within = (what, promise, ms = 120000) =>
  Promise.race([promise, new Promise((_, reject) => setTimeout(() => reject(new Error(`${what}: no answer in ${ms} ms`)), ms).unref())]);
// The benchmark identity: the panel signs in with its words; the floor needs its secret key.
const MNEMONIC = 'leader monkey parrot ring guide accident before fence cannon height naive bean';
const EMPTY_MNEMONIC = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';
// The large part's reference identity: the same conversations with one message each.
const SMALL_MNEMONIC = 'zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong';
const APP = `http://127.0.0.1:${ports.serve}/messenger/`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (xs) => `median ${median(xs).toFixed(1)} ms, max ${Math.max(...xs).toFixed(1)} ms (n=${xs.length})`;

// Stored records in the bridge's record format: `peers` conversations, the first one `largest` long,
// the first `contacts` peers among the contacts.
function history(me, total, peers, largest, contacts = 150) {
  // Distinct keys (padding with a hex digit would make 0x1 and 0xb1 the same key).
  const keys = Array.from({ length: peers }, (_, i) => 'b' + (i + 1).toString(16).padStart(63, '0'));
  const list = [];
  const start = nowS() - 400 * 86400;
  for (let i = 0; i < total; i++) {
    const peer = i < largest ? keys[0] : keys[1 + (i % (peers - 1))];
    const out = i % 3 === 0;
    list.push({
      id: i.toString(16).padStart(64, '0'),
      peerPkHex: peer,
      senderPkHex: out ? me : peer,
      meHex: me,
      text: `message ${i} about lunch, coffee and the ship date`,
      createdAt: start + Math.floor((i * 400 * 86400) / total),
      direction: out ? 'out' : 'in',
    });
  }
  list.sort((a, b) => a.createdAt - b.createdAt);
  return { list, largestPeer: keys[0], contacts: keys.slice(0, contacts).map((pkHex, i) => ({ pkHex, name: `peer${i}.x`, relays: [], addedAt: start })) };
}

async function appPage(browser) {
  const page = await openPage(browser, APP);
  page.on('dialog', (d) => d.accept());
  await page.waitForSelector('#splashActions:not([hidden])');
  return page;
}

// Puts a history on the device the way an older installation left it, so the measured sign-ins find
// it stored.
async function seedHistory(page, total, peers, largest, mnemonic = MNEMONIC, known = 150) {
  const me = (await page.evaluate((m) => ostravelle.invoke('init', { mnemonic: m }), mnemonic)).pkHex;
  const { list, largestPeer, contacts } = history(me, total, peers, largest, known);
  await page.evaluate(() => ostravelle.invoke('signOut'));
  const t0 = Date.now();
  await storeOlderHistory(page, { me, mnemonic, list, contacts });
  return { me, largestPeer, importMs: Date.now() - t0 };
}


// How long the words take to enter before Sign in is clicked (see signInUntil).
const TYPING_MS = 1000;

// Signs in through the panel's recovery form; resolves when `count` messages have been announced
// and drawn, with the time from the click and the longest main-thread task meanwhile.
async function signInUntil(page, count, mnemonic = MNEMONIC) {
  await page.click('#splashSignInBtn');
  await page.click('#signinRecoverLink');
  await page.fill('#mnemonicInput', mnemonic);
  // A person takes seconds to enter their words; a second stands for that (the page readies its
  // libraries from the first input on, as it would while they type).
  await page.waitForTimeout(TYPING_MS);
  const done = page.evaluate(
    (count) =>
      new Promise((resolve) => {
        let longest = 0;
        const tasks = [];
        const note = (entries) => {
          for (const e of entries) {
            longest = Math.max(longest, e.duration);
            tasks.push(`${Math.round(e.startTime - t0)}+${Math.round(e.duration)}`);
          }
        };
        // The observer is called back in idle time, which a busy page may not reach before the end:
        // what it holds is taken at the end.
        const observer = new PerformanceObserver((l) => note(l.getEntries()));
        observer.observe({ type: 'longtask' });
        // Frames over 50 ms, with the scripts that ran in them and the time of their rendering.
        const frames = [];
        new PerformanceObserver((l) => {
          for (const f of l.getEntries()) {
            const scripts = f.scripts.map((s) => `${s.invoker}:${s.sourceFunctionName || '?'}@${String(s.sourceURL).split('/').pop()}:${Math.round(s.duration)}`);
            const render = f.renderStart ? Math.round(f.startTime + f.duration - f.renderStart) : 0;
            frames.push(`${Math.round(f.startTime - t0)}+${Math.round(f.duration)} [render ${render}; ${scripts.join(' ')}]`);
          }
        }).observe({ type: 'long-animation-frame' });
        window.__longFrames = frames;
        // A check of the observer: a chain of zero-delay timers, each late by about the task that
        // held the page meanwhile.
        let stalled = 0;
        let beat = true;
        const tick = (at) => {
          stalled = Math.max(stalled, performance.now() - at);
          if (!beat) return;
          const next = performance.now();
          setTimeout(() => tick(next), 0);
        };
        const beatFrom = performance.now();
        setTimeout(() => tick(beatFrom), 0);
        const finish = (result) => {
          beat = false;
          note(observer.takeRecords());
          observer.disconnect();
          resolve({ ...result, longest, stalled });
        };
        let seen = 0;
        let first = NaN;
        let signedIn = NaN;
        const t0 = performance.now();
        window.__longTasks = tasks;
        window.__markClick?.();
        new MutationObserver(() => {
          if (Number.isNaN(signedIn) && document.body.classList.contains('signed-in')) signedIn = performance.now() - t0;
        }).observe(document.body, { attributes: true, attributeFilter: ['class'] });
        // A run that never completes reports how far it got.
        setTimeout(() => finish({ ms: NaN, seen }), 240000);
        ostravelle.on('kestro-message', () => {
          if (seen === 0) first = performance.now() - t0;
          if (++seen !== count) return;
          // Drawn: the list's unread badges add up to the unread messages the store counts.
          const stored = performance.now();
          ostravelle.invoke('conversations').then((r) => {
            const unread = r.conversations.reduce((n, c) => n + c.unread, 0);
            const asked = performance.now() - stored;
            const check = () => {
              let shown = 0;
              for (const b of document.querySelectorAll('#contactsList .contact .badge')) shown += Number(b.textContent) || 0;
              if (shown === unread) finish({ ms: performance.now() - t0 - asked, first, signedIn });
              else requestAnimationFrame(check);
            };
            check();
          });
        });
        document.getElementById('recoverBtn').click();
      }),
    count,
  );
  return done;
}

// SCALE_PROFILE=DIR: the page's main thread is sampled over the measured stretch with the
// DevTools profiler; DIR/<part>.cpuprofile opens in Chromium's DevTools, and the functions with
// the most time of their own are printed.
async function startProfile(page) {
  const dir = process.env.SCALE_PROFILE;
  if (!dir) return null;
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
  await cdp.send('Profiler.start');
  const browserCdp = process.env.SCALE_TRACE_EVENTS ? await page.context().browser().newBrowserCDPSession() : null;
  const chunks = [];
  browserCdp?.on('Tracing.dataCollected', (e) => chunks.push(...e.value));
  const traced = browserCdp && new Promise((resolve) => browserCdp.once('Tracing.tracingComplete', resolve));
  await browserCdp?.send('Tracing.start', {
    categories: process.env.SCALE_TRACE_CATEGORIES || 'devtools.timeline,v8.execute,blink,disabled-by-default-devtools.timeline',
    transferMode: 'ReportEvents',
  });
  return {
    async stop(part) {
      mkdirSync(dir, { recursive: true });
      if (browserCdp) {
        await browserCdp.send('Tracing.end');
        await traced;
        writeFileSync(join(dir, `${part}.trace.json`), JSON.stringify(chunks));
      }
      const { profile } = await cdp.send('Profiler.stop');
      mkdirSync(dir, { recursive: true });
      writeFileSync(join(dir, `${part}.cpuprofile`), JSON.stringify(profile));
      const self = new Map();
      const dt = new Map();
      profile.samples.forEach((id, i) => dt.set(id, (dt.get(id) ?? 0) + (profile.timeDeltas[i] ?? 0) / 1000));
      for (const node of profile.nodes) {
        const { functionName, url, lineNumber } = node.callFrame;
        const key = `${functionName || '(anonymous)'} ${url.split('/').pop()}:${lineNumber + 1}`;
        self.set(key, (self.get(key) ?? 0) + (dt.get(node.id) ?? 0));
      }
      const top = [...self].sort((a, b) => b[1] - a[1]).slice(0, 25);
      console.log(`${part}: main-thread self time, top functions (ms):`);
      for (const [k, v] of top) console.log(`  ${v.toFixed(1).padStart(8)}  ${k}`);
    },
  };
}

// SCALE_LONGTASKS=1: every main-thread task over 50 ms in the measured stretch, as
// start-after-the-click+duration in ms.
async function printLongTasks(page, part) {
  if (!process.env.SCALE_LONGTASKS) return;
  console.log(`${part}: long tasks ${(await page.evaluate(() => window.__longTasks)).join(' ')}`);
  for (const f of await page.evaluate(() => window.__longFrames ?? [])) console.log(`${part}: long frame ${f}`);
}

// One catch-up with relays of its own: its figures, each beside its same-run references.
async function catchUp(browser, mnemonic) {
  const skHex = bytesToHex(await secretKeyFromMnemonic(mnemonic));
  const page = await appPage(browser);
  const { me } = await seedHistory(page, 10000, 200, 1000, mnemonic);
  const senders = Array.from({ length: 50 }, () => newKey());
  const wraps = Array.from({ length: 1000 }, (_, i) =>
    handWrap({ authorSk: senders[i % 50].sk, recipientPk: me, content: `catch-up ${i}`, wrapCreatedAt: nowS() - (i % 86400) }),
  );
  // Stored on the relays directly: the waiting wraps are not part of what is measured.
  const seedUrls = DELAY ? INNER.map((port) => `ws://127.0.0.1:${port}`) : relayUrls;
  await Promise.all(seedUrls.map((url) => publishRaw(url, wraps)));
  await page.reload();
  await page.waitForSelector('#splashActions:not([hidden])');
  await knowSenders(page, me, senders);
  const floorMs = await libraryFloorMs(page, skHex, wraps);
  // Two more references in the same page: the unwrap worker alone on the same wraps, and the
  // relays alone (one relay's stored answer paged through, as the catch-up does).
  const workerMs = await page.evaluate(
    ([skHex, text]) =>
      new Promise((resolve) => {
        const list = JSON.parse(text);
        const w = new Worker('unwrap-worker.js');
        let t0;
        let left = list.length;
        w.onmessage = (e) => {
          if (e.data.ready) {
            w.postMessage({ sk: Uint8Array.from(skHex.match(/../g).map((h) => parseInt(h, 16))) });
            t0 = performance.now();
            for (const [i, wrap] of list.entries()) w.postMessage({ id: i, wrap });
          } else if (e.data.rumor && --left === 0) {
            w.terminate();
            resolve(performance.now() - t0);
          }
        };
      }),
    [skHex, JSON.stringify(wraps)],
  );
  const relayMs = await page.evaluate(
    ([url, pk]) =>
      new Promise((resolve) => {
        const ws = new WebSocket(url);
        const t0 = performance.now();
        let got = 0;
        let oldest = Infinity;
        let page = 0;
        ws.onopen = () => ws.send(JSON.stringify(['REQ', 'p0', { kinds: [1059], '#p': [pk] }]));
        ws.onmessage = (m) => {
          const f = JSON.parse(m.data);
          if (f[0] === 'EVENT') {
            got++;
            page++;
            oldest = Math.min(oldest, f[2].created_at);
          } else if (f[0] === 'EOSE') {
            if (page === 0 || got >= 1000) {
              ws.close();
              resolve(performance.now() - t0);
              return;
            }
            page = 0;
            ws.send(JSON.stringify(['REQ', 'p' + got, { kinds: [1059], '#p': [pk], until: oldest - 1 }]));
          }
        };
      }),
    [relayUrls[0], me],
  );
  if (process.env.SCALE_TRACE) {
    await page.addInitScript(() => {
      window.__trace = {};
      const mark = (k) => (window.__trace[k] ??= performance.now());
      const NativeWS = window.WebSocket;
      window.WebSocket = function (...a) {
        const ws = new NativeWS(...a);
        ws.addEventListener('open', () => mark('wsOpen'));
        ws.addEventListener('message', (m) => {
          if (!String(m.data).startsWith('["EVENT"')) return;
          mark('firstEvent');
          window.__trace.events = (window.__trace.events ?? 0) + 1;
        });
        return ws;
      };
      window.WebSocket.prototype = NativeWS.prototype;
      const NativeWorker = window.Worker;
      window.Worker = function (...a) {
        mark('workerNew');
        const w = new NativeWorker(...a);
        w.addEventListener('message', (e) => {
          if (e.data.ready) return mark('workerReady');
          if (!window.__trace.firstOpened) window.__trace.eventsAtFirstOpened = window.__trace.events;
          mark('firstOpened');
        });
        const post = w.postMessage.bind(w);
        w.postMessage = (data, ...rest) => {
          if (data?.jobs) mark('firstPost');
          return post(data, ...rest);
        };
        return w;
      };
      window.Worker.prototype = NativeWorker.prototype;
      window.__markClick = () => mark('click');
      // Bridge commands: when each kind first started and how long its first call took.
      const timeCommands = () => {
        if (!window.ostravelle) return setTimeout(timeCommands, 0);
        const invoke = window.ostravelle.invoke;
        window.ostravelle.invoke = async (name, payload) => {
          const t0 = performance.now();
          const r = await invoke(name, payload);
          window.__trace[`${name}@${Math.round(t0)}`] ??= Math.round(performance.now() - t0);
          return r;
        };
        window.ostravelle.on('kestro-message', () => mark('firstMessage'));
      };
      timeCommands();
    });
  }
  await page.reload();
  await page.waitForSelector('#splashActions:not([hidden])');
  const profiler = await startProfile(page);
  const cpu = await cpuMeter(page);
  const { ms, longest, stalled, seen, first, signedIn } = await signInUntil(page, 1000, mnemonic);
  const used = await cpu();
  await profiler?.stop('catchup');
  await printLongTasks(page, 'catch-up');
  if (process.env.SCALE_TRACE) console.log(JSON.stringify(await page.evaluate(() => window.__trace)));
  if (Number.isNaN(ms)) throw new Error(`only ${seen} of 1000 arrived`);
  console.log(`catch-up: signed in (app screen) after ${signedIn.toFixed(0)} ms, first message stored after ${first.toFixed(0)} ms`);
  const stored = await page.evaluate(async () => (await ostravelle.invoke('conversations')).conversations.reduce((n, c) => n + c.count, 0));
  if (stored !== 11000) throw new Error(`stored ${stored}`);
  console.log(`catch-up: library floor (verify+decrypt of 1000 wraps on the page): ${floorMs.toFixed(0)} ms (${((1000 / floorMs) * 1000).toFixed(0)}/s)`);
  console.log(`catch-up: the unwrap worker alone on the same 1000 wraps: ${workerMs.toFixed(0)} ms (${((1000 / workerMs) * 1000).toFixed(0)}/s)`);
  console.log(`catch-up: one relay's stored answer alone, paged (1000 wraps): ${relayMs.toFixed(0)} ms${inRtt(relayMs)}`);
  console.log(
    `catch-up${DELAY ? ` (relays ${DELAY} ms away each way)` : ''}: Sign in -> 1000 wraps from 50 senders stored and drawn (10000 stored): ${ms.toFixed(0)} ms${inRtt(ms)} ` +
      `(${((1000 / ms) * 1000).toFixed(0)}/s), ${(ms / floorMs).toFixed(2)} x floor (goal <= 0.7); longest main-thread task ${longest.toFixed(0)} ms ` +
      `(goal <= 50; the longest wait of a zero-delay timer meanwhile: ${stalled.toFixed(0)} ms)`,
  );
  console.log(`catch-up: page CPU per 1000 wraps (sign-in included): ${perThousand(used.thread, 1000)} ms main thread, ${perThousand(used.process, 1000)} ms in all (workers too)`);
  await page.context().close();
  return { ms, floorMs, workerMs, relayMs, longest, stalled, thread: used.thread, process: used.process };
}

function catchUpSummary(runs) {
  const pick = (k) => runs.map((r) => r[k]);
  const ratios = runs.map((r) => r.ms / r.floorMs);
  console.log(
    `catch-up${DELAY ? ` (relays ${DELAY} ms away each way)` : ''}, median of ${runs.length} runs: ${median(pick('ms')).toFixed(0)} ms${inRtt(median(pick('ms')))} ` +
      `against a floor of ${median(pick('floorMs')).toFixed(0)} ms (worker alone ${median(pick('workerMs')).toFixed(0)} ms, ` +
      `one relay's stored answer ${median(pick('relayMs')).toFixed(0)} ms${inRtt(median(pick('relayMs')))}): ${median(ratios).toFixed(2)} x floor (goal <= 0.7; runs ${ratios.map((x) => x.toFixed(2)).join(', ')}); ` +
      `longest main-thread task ${Math.max(...pick('longest')).toFixed(0)} ms over all runs (goal <= 50; runs ${pick('longest').map((x) => x.toFixed(0)).join(', ')})`,
  );
}

// Signs in through the recovery form; resolves with the time from the body's signed-in mark to
// `rows` rows drawn in the list.
async function listDrawnAfterSignIn(page, mnemonic, rows, { profile = false } = {}) {
  await page.reload();
  await page.waitForSelector('#splashActions:not([hidden])');
  await page.click('#splashSignInBtn');
  await page.click('#signinRecoverLink');
  await page.fill('#mnemonicInput', mnemonic);
  const listed = page.evaluate(
    (rows) =>
      new Promise((resolve) => {
        let t0 = null;
        const list = document.getElementById('contactsList');
        const check = () => {
          if (t0 === null || list.querySelectorAll('.contact').length < rows) return;
          void list.offsetHeight;
          resolve(performance.now() - t0);
        };
        new MutationObserver(() => {
          if (t0 !== null || !document.body.classList.contains('signed-in')) return;
          t0 = performance.now();
          check(); // a list kept from before is drawn already
        }).observe(document.body, { attributes: true, attributeFilter: ['class'] });
        new MutationObserver(check).observe(list, { childList: true });
      }),
    rows,
  );
  const profiler = profile ? await startProfile(page) : null;
  await page.click('#recoverBtn');
  const ms = await within('list drawn', listed);
  await profiler?.stop('large');
  return ms;
}

async function large(browser) {
  const page = await appPage(browser);
  const { largestPeer, importMs } = await seedHistory(page, LARGE, 200, LARGE / 10);
  console.log(`large: ${LARGE} messages in 200 conversations imported from an older installation in ${importMs} ms`);
  // The reference: another identity on the same device with 200 conversations of one message each
  // (all with contacts, so all 200 are in the list, as the large history's are), signed in the same
  // way in every run.
  await seedHistory(page, 200, 200, 1, SMALL_MNEMONIC, 200);
  const listTimes = [];
  const smallTimes = [];
  const openTimes = [];
  const keyTimes = [];
  for (let run = 0; run < 5; run++) {
    smallTimes.push(await listDrawnAfterSignIn(page, SMALL_MNEMONIC, 200));
    // With SCALE_PROFILE, the third sign-in is sampled (the first two warm the engine's caches).
    listTimes.push(await listDrawnAfterSignIn(page, MNEMONIC, 200, { profile: run === 2 }));
    openTimes.push(
      await within('conversation opened', page.evaluate(
        (pk) =>
          new Promise((resolve) => {
            const column = document.getElementById('thread');
            const t0 = performance.now();
            new MutationObserver(() => {
              if (!column.querySelector('.msg')) return;
              void column.scrollHeight;
              resolve(performance.now() - t0);
            }).observe(column, { childList: true });
            document.querySelector(`#contactsList .contact[data-pk="${pk}"]`).click();
          }),
        largestPeer,
      )),
    );
    keyTimes.push(
      ...(await page.evaluate(() => {
        const search = document.getElementById('search');
        const list = document.getElementById('contactsList');
        const times = [];
        for (const q of ['p', 'pe', 'pee', 'peer', 'peer1', 'peer12', 'peer1', 'peer', 'pe', 'p', '', 'b', 'bb', 'b', '']) {
          const t0 = performance.now();
          search.value = q;
          search.dispatchEvent(new Event('input', { bubbles: true }));
          void list.offsetHeight;
          times.push(performance.now() - t0);
        }
        return times;
      })),
    );
  }
  const heap = async (p) => {
    const cdp = await p.context().newCDPSession(p);
    await cdp.send('HeapProfiler.collectGarbage');
    const { usedSize } = await cdp.send('Runtime.getHeapUsage');
    return usedSize / 1048576;
  };
  const full = await heap(page);
  const empty = await appPage(browser);
  await empty.click('#splashSignInBtn');
  await empty.click('#signinRecoverLink');
  await empty.fill('#mnemonicInput', EMPTY_MNEMONIC);
  await empty.click('#recoverBtn');
  await empty.waitForSelector('body.signed-in');
  const bare = await heap(empty);
  console.log(`large: sign-in -> list drawn (200 rows): ${fmt(listTimes)} (goal <= 300 ms); same 200 conversations with one message each, same run: ${fmt(smallTimes)}`);
  console.log(`large: open the ${LARGE / 10}-message conversation (newest page drawn): ${fmt(openTimes)} (goal <= 100 ms)`);
  console.log(`large: search keystroke: ${fmt(keyTimes)} (goal <= 16 ms)`);
  console.log(`large: script heap signed in with ${LARGE} messages and a conversation open: ${full.toFixed(1)} MiB; empty profile signed in: ${bare.toFixed(1)} MiB`);
  await page.context().close();
  await empty.context().close();
}

// A gift wrap whose outer event is valid but whose content opens for nobody, signed quickly with
// the WebAssembly signer.
function junkWrap(recipient, i) {
  const sk = hexToBytes((i + 1).toString(16).padStart(64, '7'));
  const event = {
    kind: 1059,
    pubkey: bytesToHex(secp.xOnlyPointFromScalar(sk)),
    created_at: nowS() - (i % 86400),
    tags: [['p', recipient]],
    content: Buffer.from(hexToBytes(getEventHashFor(i))).toString('base64').repeat(8),
  };
  event.id = getEventHash(event);
  event.sig = bytesToHex(secp.signSchnorr(hexToBytes(event.id), sk));
  return event;
}
// The senders of the wraps that count are the user's contacts: a stranger's messages are requests,
// kept out of the list the measure reads.
async function knowSenders(page, me, senders) {
  await page.evaluate(
    ({ me, keys }) => {
      const key = `kestro.${me}.contacts`;
      const list = JSON.parse(localStorage.getItem(key) ?? '[]');
      for (const pkHex of keys) list.push({ pkHex, name: `sender ${pkHex.slice(0, 6)}`, relays: [], addedAt: 0 });
      localStorage.setItem(key, JSON.stringify(list));
    },
    { me, keys: senders.map((s) => s.pkHex) },
  );
}

const getEventHashFor = (i) => i.toString(16).padStart(64, 'f');

async function flood(browser) {
  const page = await appPage(browser);
  const me = (await page.evaluate((m) => ostravelle.invoke('init', { mnemonic: m }), MNEMONIC)).pkHex;
  await page.evaluate(() => ostravelle.invoke('signOut'));
  const senders = Array.from({ length: 20 }, () => newKey());
  const real = Array.from({ length: 200 }, (_, i) => handWrap({ authorSk: senders[i % 20].sk, recipientPk: me, content: `real ${i}`, wrapCreatedAt: nowS() - i }));
  const junk = Array.from({ length: 5000 }, (_, i) => junkWrap(me, i));
  const mixed = [...junk];
  real.forEach((w, i) => mixed.splice(i * 25, 0, w));
  await publishRaw(relayUrls[0], mixed);
  await page.reload();
  await page.waitForSelector('#splashActions:not([hidden])');
  await knowSenders(page, me, senders);
  const profiler = await startProfile(page);
  const { ms, longest, stalled, seen } = await signInUntil(page, 200);
  await profiler?.stop('flood');
  await printLongTasks(page, 'flood');
  if (Number.isNaN(ms)) throw new Error(`only ${seen} of 200 arrived`);
  console.log(
    `flood: 5000 junk + 200 real wraps: all 200 stored and drawn ${ms.toFixed(0)} ms after Sign in; longest main-thread task ${longest.toFixed(0)} ms ` +
      `(goal <= 50; the longest wait of a zero-delay timer meanwhile: ${stalled.toFixed(0)} ms)`,
  );
  await page.context().close();
}

// CPU time of the page's renderer from now: its main thread, and the whole process (the unwrap
// workers are threads of it), read over the DevTools protocol. Per wrap, these compare two paths on a
// busy machine, where rates in wall-clock time move with whatever else runs.
async function cpuMeter(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const read = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const start = await read();
  return async () => {
    const end = await read();
    await cdp.detach();
    return { thread: (end.ThreadTime - start.ThreadTime) * 1000, process: (end.ProcessTime - start.ProcessTime) * 1000 };
  };
}
const perThousand = (ms, n) => ((ms / n) * 1000).toFixed(0);

// 5,000 messages from 500 strangers reaching a signed-in panel live (as a flood of requests would),
// measured from the first wrap published to the last message stored (announced by the bridge);
// printed in messages a second beside the catch-up's wraps a second when both parts run, with the
// page's CPU time per 1,000 beside the catch-up's. SCALE_STRANGERS=N sends N (from N/10 strangers).
let catchUpRate = null;
let catchUpCpu = null;
async function strangers(browser) {
  const total = Number(process.env.SCALE_STRANGERS) || 5000;
  const people = Math.max(1, Math.round(total / 10));
  const page = await appPage(browser);
  await page.click('#splashSignInBtn');
  await page.click('#signinRecoverLink');
  await page.fill('#mnemonicInput', generateMnemonic(wordlist, 128));
  await page.click('#recoverBtn');
  await page.waitForSelector('body.signed-in');
  const me = await page.evaluate(() => ostravelle.invoke('status').then((s) => s.pkHex));
  const senders = Array.from({ length: people }, () => newKey());
  const t = nowS() + 1;
  // A few one-time wrapping keys reused, so that the flood is made in seconds.
  const wraps = Array.from({ length: total }, (_, i) =>
    handWrap({ authorSk: senders[i % people].sk, recipientPk: me, content: `junk ${i}`, createdAt: t, wrapCreatedAt: t - (i % 86400), wrapperSk: senders[(i * 7) % people].sk }),
  );
  // Counted in the page as the bridge announces each stored message, as the catch-up is.
  await page.evaluate((total) => {
    window.__stored = 0;
    window.__allStored = new Promise((resolve) => {
      ostravelle.on('kestro-message', (p) => {
        if (p?.record && ++window.__stored === total) resolve(performance.now());
      });
    });
  }, total);
  const profiler = await startProfile(page);
  const cpu = await cpuMeter(page);
  const started = Date.now();
  const published = publishRaw(relayUrls[0], wraps).then(() => Date.now() - started);
  const done = await Promise.race([
    page.evaluate(() => window.__allStored.then(() => true)),
    new Promise((resolve) => setTimeout(() => resolve(false), 600000).unref()),
  ]);
  const ms = Date.now() - started;
  const used = await cpu();
  await profiler?.stop('strangers');
  const count = done ? total : await page.evaluate(() => window.__stored);
  const relayMs = await published;
  const stored = await page.evaluate(() => ostravelle.invoke('conversations').then((r) => r.conversations.reduce((n, c) => n + c.count, 0)));
  if (done && stored !== total) throw new Error(`announced ${total}, stored ${stored}`);
  const rate = (count / ms) * 1000;
  const reference = catchUpRate ? `; a contact catch-up in this run: ${catchUpRate.toFixed(0)} wraps/s` : '';
  console.log(
    `strangers: ${count} of ${total} messages from ${people} strangers stored ${ms} ms after the first was published ` +
      `(the relay took them all in ${relayMs} ms): ${rate.toFixed(0)} messages/s${reference}`,
  );
  const cpuReference = catchUpCpu ? `; the catch-up: ${catchUpCpu.thread} ms main thread, ${catchUpCpu.process} ms in all` : '';
  console.log(`strangers: page CPU per 1000 messages: ${perThousand(used.thread, count)} ms main thread, ${perThousand(used.process, count)} ms in all (workers too)${cpuReference}`);
  await page.context().close();
}

// Each part has relays of its own: one identity signs in throughout, and wraps left on the relays
// by one part would be caught up again by the next.
const browser = await launchBrowser();
try {
  const withStack = async (run) => {
    const stack = await startStack();
    try {
      return await run();
    } finally {
      await stack.stop();
    }
  };
  // The configured relay ports are the proxy's; the relays listen behind it.
  const distantStack = async (run) => {
    const stack = await startStack({ own: true, relays: [] });
    const held = [];
    try {
      for (let i = 0; i < INNER.length; i++) {
        held.push(await startRelay(INNER[i]));
        held.push(await startLatencyProxy({ port: ports.relays[i], targetPort: INNER[i], delayMs: DELAY }));
      }
      return await run();
    } finally {
      for (const service of held) await service.stop();
      await stack.stop();
    }
  };
  if (only.has('catchup')) {
    // Each run signs in a new identity, so no run finds another's messages anywhere.
    const runs = [];
    const stackFor = DELAY ? distantStack : withStack;
    for (let i = 0; i < RUNS; i++) runs.push(await stackFor(() => catchUp(browser, i === 0 ? MNEMONIC : generateMnemonic(wordlist, 128))));
    catchUpSummary(runs);
    catchUpRate = 1000 / (median(runs.map((r) => r.ms)) / 1000);
    catchUpCpu = { thread: median(runs.map((r) => r.thread)).toFixed(0), process: median(runs.map((r) => r.process)).toFixed(0) };
  }
  for (const [name, part] of [['large', large], ['flood', flood], ['strangers', strangers]]) {
    if (only.has(name)) await withStack(() => part(browser));
  }
} finally {
  await browser.close();
}
