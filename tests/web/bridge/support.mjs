// Shared pieces of the bridge tests: bridge pages, events, and gift wraps built in the test with
// nostr-tools, published to real relays over real sockets.
import WebSocket from 'ws';
import { generateSecretKey, getEventHash, getPublicKey } from 'nostr-tools/pure';
import * as nip44 from 'nostr-tools/nip44';
import * as secp from 'tiny-secp256k1';
import { ports, relayUrls } from '../../support/config.mjs';
import { chromiumArgs, launchBrowser, openPage } from '../../support/browser.mjs';

export const CHANNELS = ['kestro-message', 'kestro-status-update', 'kestro-call-signal', 'kestro-storage', 'kestro-profile', 'kestro-delivery'];
const PAGE_PATH = '/messenger/__bridge-test.html';

// The test document is answered by the browser driver, not by a loopback server, so Chromium would
// count it as public and block its sockets to loopback relays; the check is switched off here.
export const launchBridgeBrowser = () =>
  launchBrowser({ args: [...chromiumArgs, '--disable-features=LocalNetworkAccessChecks'] });

// A page on the served origin whose document loads only the bridge script, so the tests depend on
// `ostravelle` alone. `before` runs as an init script ahead of the bridge; `clock` installs
// Playwright's fake clock first (it runs on with real time until a test pauses it).
export async function bridgePage(browser, { before, clock = false } = {}) {
  const page = await openPage(browser);
  if (clock) await page.clock.install();
  const origin = `http://127.0.0.1:${ports.serve}`;
  await page.route(origin + PAGE_PATH, (route) =>
    route.fulfill({
      contentType: 'text/html',
      body: '<!doctype html><meta charset="utf-8"><title>bridge</title><script src="shim.js"></script>',
    }),
  );
  if (before) await page.addInitScript(before);
  await page.goto(origin + PAGE_PATH);
  await page.evaluate((channels) => {
    window.__events = [];
    for (const ch of channels) ostravelle.on(ch, (p) => window.__events.push([ch, p]));
  }, CHANNELS);
  page.call = (name, payload) => page.evaluate(([n, p]) => ostravelle.invoke(n, p), [name, payload]);
  page.events = (channel) =>
    page.evaluate((ch) => window.__events.filter(([c]) => c === ch).map(([, p]) => p), channel);
  page.clearEvents = () => page.evaluate(() => (window.__events.length = 0));
  page.local = (key) => page.evaluate((k) => localStorage.getItem(k), key);
  page.origin = origin;
  page.reopen = async () => {
    await page.goto(origin + PAGE_PATH);
    await page.evaluate((channels) => {
      window.__events = [];
      for (const ch of channels) ostravelle.on(ch, (p) => window.__events.push([ch, p]));
    }, CHANNELS);
  };
  return page;
}

export async function waitFor(check, { timeoutMs = 10000, stepMs = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, stepMs));
  }
}

/**
 * Waits for work that takes as long as the machine makes it take (a flood stored on a busy two-core
 * machine): `check` answers {done, progress}; the wait fails only when `progress` has stood still
 * for `stallMs`, never because the work as a whole is slow.
 */
export async function waitWhileProgressing(check, { stallMs = 60000, stepMs = 500, what = 'work' } = {}) {
  let last;
  let movedAt = Date.now();
  for (;;) {
    const { done, progress, value } = await check();
    if (done) return value;
    if (progress !== last) {
      last = progress;
      movedAt = Date.now();
    } else if (Date.now() - movedAt > stallMs) {
      throw new Error(`${what} stopped at ${progress} for ${stallMs} ms`);
    }
    await new Promise((r) => setTimeout(r, stepMs));
  }
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
export const nowS = () => Math.floor(Date.now() / 1000);
export const hex = (bytes) => Buffer.from(bytes).toString('hex');

export function newKey() {
  const sk = generateSecretKey();
  return { sk, skHex: hex(sk), pkHex: getPublicKey(sk) };
}

// A gift wrap made by hand, so tests can choose every time and every signer.
export function handWrap({
  authorSk,
  recipientPk,
  kind = 14,
  content = 'hello',
  createdAt = nowS(),
  sealSignerSk = authorSk,
  wrapCreatedAt = nowS(),
  rumorPubkey = getPublicKey(authorSk),
  sealCreatedAt = typeof createdAt === 'number' ? createdAt : nowS(),
  tags = [['p', recipientPk]],
  wrapperSk = generateSecretKey(), // a flood may reuse one: the conversation key is then kept
}) {
  const rumor = { kind, pubkey: rumorPubkey, created_at: createdAt, tags, content };
  try {
    rumor.id = getEventHash(rumor);
  } catch {
    // a rumor with malformed fields has no id: receivers drop it
  }
  const seal = signed(
    {
      kind: 13,
      created_at: sealCreatedAt,
      tags: [],
      content: nip44.encrypt(JSON.stringify(rumor), conversationKey(sealSignerSk, recipientPk)),
    },
    sealSignerSk,
  );
  return signed(
    {
      kind: 1059,
      created_at: wrapCreatedAt,
      tags: [['p', recipientPk]],
      content: nip44.encrypt(JSON.stringify(seal), conversationKey(wrapperSk, recipientPk)),
    },
    wrapperSk,
  );
}

// An event signed with the WebAssembly curve library: a flood's thousands of signatures take
// seconds rather than a minute.
export function signed(template, sk) {
  const event = { ...template, pubkey: Buffer.from(secp.xOnlyPointFromScalar(sk)).toString('hex') };
  event.id = getEventHash(event);
  event.sig = Buffer.from(secp.signSchnorr(Buffer.from(event.id, 'hex'), sk, generateSecretKey())).toString('hex');
  return event;
}

// Conversation keys of the senders of a flood, worked out once each: a flood of thousands of wraps
// is then made in seconds.
const conversationKeys = new Map();
function conversationKey(sk, pk) {
  const key = `${Buffer.from(sk).toString('hex')}:${pk}`;
  let held = conversationKeys.get(key);
  if (!held) {
    if (conversationKeys.size > 5000) conversationKeys.clear();
    conversationKeys.set(key, (held = nip44.getConversationKey(sk, pk)));
  }
  return held;
}

// Publishes events to one relay over one socket; resolves with the OK answers in order.
export function publishRaw(url, events) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(url);
    const answers = new Map();
    ws.on('open', () => {
      for (const ev of events) ws.send(JSON.stringify(['EVENT', ev]));
    });
    ws.on('message', (data) => {
      const frame = JSON.parse(String(data));
      if (frame[0] !== 'OK') return;
      answers.set(frame[1], frame[2]);
      if (answers.size === events.length) {
        ws.close();
        resolve(events.map((e) => answers.get(e.id)));
      }
    });
    ws.on('error', reject);
  });
}

// Reads every stored event matching a filter from one relay (paging past its cap).
export function queryRaw(url, filter) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(url);
    const got = [];
    ws.on('open', () => ws.send(JSON.stringify(['REQ', 'q', filter])));
    ws.on('message', (data) => {
      const frame = JSON.parse(String(data));
      if (frame[0] === 'EVENT') got.push(frame[2]);
      if (frame[0] === 'EOSE') {
        ws.close();
        resolve(got);
      }
    });
    ws.on('error', reject);
  });
}

// Logs the page's socket creations (url, time, whether it has closed) so tests can read the
// reconnect sequence.
export function logSockets() {
  const Native = window.WebSocket;
  window.__sockets = [];
  window.WebSocket = function (url, protocols) {
    const entry = { url: String(url), t: performance.now(), closed: false };
    window.__sockets.push(entry);
    const ws = new Native(url, protocols);
    ws.addEventListener('close', () => (entry.closed = true));
    return ws;
  };
  window.WebSocket.prototype = Native.prototype;
  Object.assign(window.WebSocket, { CONNECTING: 0, OPEN: 1, CLOSING: 2, CLOSED: 3 });
}

// Resolves once each relay in `urls` has delivered to `page` what was published there before: a
// call signal from a fresh key goes to each relay, and a relay delivers in order, so once the page
// has announced every one of them, whatever came ahead of them on those sockets has been handled
// (a copy of a wrap already handled or in hand is dropped on arrival). Call signals are neither
// stored nor announced as messages.
export async function relaysDelivered(page, recipientPk, urls) {
  const sentinel = newKey();
  await Promise.all(
    urls.map((url, i) =>
      publishRaw(url, [
        handWrap({
          authorSk: sentinel.sk,
          recipientPk,
          kind: 25460,
          content: JSON.stringify({ type: 'sentinel', callId: `sentinel-${i}` }),
        }),
      ]),
    ),
  );
  await waitFor(
    async () => (await page.events('kestro-call-signal')).filter((s) => s.fromPkHex === sentinel.pkHex).length === urls.length,
    { what: 'the sentinel back from every relay' },
  );
}

// The times (seconds, per relay) of the inbox catch-ups the page has recorded for `pkHex`. The
// bridge records a relay's catch-up only once every wrap that relay delivered has been handled.
export const catchUpMarks = (page, pkHex) =>
  page.evaluate((key) => JSON.parse(localStorage.getItem(key) || '{}'), `kestro.${pkHex}.inboxCaughtUp`);

// A time (seconds) later than every catch-up the page has recorded for `pkHex`, to pass to
// `caughtUpSince` before the next sign-in (waits out the current second when one ended in it).
export async function afterCatchUps(page, pkHex) {
  const latest = Math.max(0, ...Object.values(await catchUpMarks(page, pkHex)));
  while (nowS() <= latest) await sleep(20);
  return nowS();
}

// Resolves once a catch-up begun at `since` or later has completed on every relay in `urls`: all
// that those relays held for `pkHex` has been delivered and handled.
export function caughtUpSince(page, pkHex, since, urls = relayUrls) {
  return waitFor(
    async () => {
      const marks = await catchUpMarks(page, pkHex);
      return urls.every((url) => marks[url] >= since);
    },
    { timeoutMs: 20000, what: 'the catch-up on every relay' },
  );
}
