// Call-test pages: each is a browser context on the served origin whose document loads the bridge
// and the call module, signed in to the loopback relays with its own key.
import { generateSecretKey, getPublicKey } from 'nostr-tools/pure';
import { ports } from '../../support/config.mjs';
import { chromiumArgs, launchBrowser } from '../../support/browser.mjs';
import { sleep, waitFor } from '../bridge/support.mjs';

const PAGE_PATH = '/messenger/__call-test.html';
const DOC =
  '<!doctype html><meta charset="utf-8"><title>call</title>' +
  '<link rel="stylesheet" href="../assets/shared.css"><body style="background:#0e131c">' +
  '<script src="shim.js"></script><script src="call.js"></script>';

// Loopback is the only network here: WebRTC may use it, and no name outside it resolves (the
// bridge's public STUN entries then fail at once instead of asking an outside resolver). Capture
// is allowed per page through its permissions rather than by accepting every prompt, so a page
// can be one whose camera is refused.
export const callBrowserArgs = [
  ...chromiumArgs.filter((a) => a !== '--use-fake-ui-for-media-stream'),
  '--disable-features=LocalNetworkAccessChecks',
  '--allow-loopback-in-peer-connection',
  '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
];
export const launchCallBrowser = () => launchBrowser({ args: callBrowserArgs });

// Runs in the page before any of its scripts: keeps every peer connection and capture track so a
// test can read their stats and check that none is left open, keeps ICE on loopback addresses,
// and, for `relayOnly`, allows relayed paths only (as a network that blocks direct traffic would).
export function instrument({ relayOnly, host }) {
  // A stand-in for the desktop host's command facility, which an ordinary browser lacks: it
  // records each command, and answers as a current host or as an older one without the command.
  if (host) {
    window.__hostCalls = [];
    window.kestroHost = {
      invoke(name, payload) {
        window.__hostCalls.push([name, payload]);
        return host === 'reject' ? Promise.reject(new Error(`unknown command: ${name}`)) : Promise.resolve({});
      },
      listen() {},
    };
  }
  const Native = window.RTCPeerConnection;
  window.__pcs = [];
  window.__tracks = [];
  window.RTCPeerConnection = function (config = {}, ...rest) {
    const cfg = { ...config };
    cfg.iceServers = (cfg.iceServers || []).filter((s) => [].concat(s.urls).every((u) => /\/\/127\.0\.0\.1|:127\.0\.0\.1/.test(u)));
    if (relayOnly) cfg.iceTransportPolicy = 'relay';
    const pc = new Native(cfg, ...rest);
    window.__pcs.push(pc);
    return pc;
  };
  window.RTCPeerConnection.prototype = Native.prototype;
  const addIce = Native.prototype.addIceCandidate;
  Native.prototype.addIceCandidate = function (c, ...more) {
    const text = (c && c.candidate) || '';
    if (text && !/ 127\.0\.0\.1 /.test(text)) return Promise.resolve();
    return addIce.call(this, c, ...more);
  };
  const md = navigator.mediaDevices;
  const gum = md.getUserMedia.bind(md);
  md.getUserMedia = async (c) => {
    const s = await gum(c);
    window.__tracks.push(...s.getTracks());
    return s;
  };
  window.__phases = [];
  window.__legEnded = [];
  document.addEventListener('kestro-call-phase', (e) => window.__phases.push(e.detail.phase));
  document.addEventListener('kestro-call-leg-ended', (e) => window.__legEnded.push(e.detail));
}

export function newKey() {
  const sk = generateSecretKey();
  return { skHex: Buffer.from(sk).toString('hex'), pkHex: getPublicKey(sk) };
}

export const origin = () => `http://127.0.0.1:${ports.serve}`;

// The real panel document (which loads the bridge, the call module and the panel) in a fresh
// context with capture allowed, instrumented as the call pages are; left on its splash.
export async function openCallPanel(browser) {
  const context = await browser.newContext({ viewport: { width: 980, height: 720 }, permissions: ['microphone', 'camera'] });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e));
  await page.addInitScript(instrument, { relayOnly: false, host: null });
  page.on('dialog', (d) => d.accept());
  await page.goto(`${origin()}/messenger/`);
  await page.waitForSelector('#splashActions:not([hidden])');
  page.phase = () => page.evaluate(() => KestroCall.state.phase);
  page.waitPhase = (phase, timeoutMs = 15000) =>
    waitFor(async () => (await page.phase()) === phase, { timeoutMs, what: `phase ${phase}` });
  page.control = (label) => page.click(`#kestro-call-ui button[aria-label="${label}"]`);
  return page;
}

/**
 * A signed-in call page. `labels` maps keys to the names its label function gives; `knows` are
 * the keys it has as contacts (by default every labelled key but its own: a stranger's ring does
 * not ring); `camera` false opens the context without the camera permission (the microphone
 * stays allowed); `host` ("accept" or "reject") gives the page a desktop-host command facility.
 */
export async function callPage(
  browser,
  key,
  { labels = {}, knows = null, relayOnly = false, camera = true, clock = false, host = null, contacts = null, groups = false } = {},
) {
  const context = await browser.newContext({
    viewport: { width: 980, height: 720 },
    permissions: camera ? ['microphone', 'camera'] : ['microphone'],
  });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e));
  // A gateway without "/api/turn" answers 404, which the engine logs as a failed resource.
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) page.errors.push(new Error(m.text()));
  });
  if (clock) await page.clock.install();
  await page.route(origin() + PAGE_PATH, (route) => route.fulfill({ contentType: 'text/html', body: DOC }));
  await page.addInitScript(instrument, { relayOnly, host });
  await page.goto(origin() + PAGE_PATH);
  const init = await page.evaluate((sk) => ostravelle.invoke('init', { mnemonic: sk }), key.skHex);
  if (!init.ok) throw new Error(`sign-in failed: ${init.err}`);
  await waitFor(() => page.evaluate(async () => (await ostravelle.invoke('status')).relaysConnected === 3), {
    what: 'three relays',
  });
  const people = (knows ?? Object.keys(labels)).filter((k) => k !== key.pkHex);
  for (const pkHex of people) {
    const added = await page.evaluate((name) => ostravelle.invoke('contactsAdd', { name }), pkHex);
    if (!added.ok) throw new Error(`contact ${pkHex}: ${added.err}`);
  }
  // `groups` sets the page's group flag; `contacts` (keys) are the people its overlay offers to add.
  await page.evaluate(
    ([names, people, flag]) => {
      if (flag) window.KESTRO_GROUP_CALLS_ENABLED = true;
      const opts = { labelFor: (k) => names[k] ?? null };
      if (people) opts.contacts = () => people.map((pkHex) => ({ pkHex, label: names[pkHex] ?? null }));
      return KestroCall.init(opts);
    },
    [labels, contacts, groups],
  );
  page.key = key;
  page.phase = () => page.evaluate(() => KestroCall.state.phase);
  page.waitPhase = (phase, timeoutMs = 15000) =>
    waitFor(async () => (await page.phase()) === phase, { timeoutMs, what: `phase ${phase}` });
  page.status = () => page.evaluate(() => document.querySelector('.hc-status')?.textContent ?? null);
  page.control = (label) => page.click(`#kestro-call-ui button[aria-label="${label}"]`);
  return page;
}

export { sleep, waitFor };

// Inbound media counters of the page's live peer connection (runs in the page).
export async function readInbound() {
  const pc = window.__pcs.filter((p) => p.connectionState !== 'closed').at(-1);
  if (!pc) return null;
  const out = { audioBytes: 0, videoFrames: 0, relayed: false, addresses: [] };
  const stats = await pc.getStats();
  const byId = new Map();
  stats.forEach((s) => byId.set(s.id, s));
  stats.forEach((s) => {
    if (s.type === 'inbound-rtp' && s.kind === 'audio') out.audioBytes += s.bytesReceived ?? 0;
    if (s.type === 'inbound-rtp' && s.kind === 'video') out.videoFrames += s.framesDecoded ?? 0;
    if (s.type === 'candidate-pair' && s.state === 'succeeded' && s.nominated) {
      const local = byId.get(s.localCandidateId);
      const remote = byId.get(s.remoteCandidateId);
      if (local?.candidateType === 'relay') out.relayed = true;
      out.addresses.push(local?.address, remote?.address);
    }
  });
  return out;
}

export const inboundCounters = (page) => page.evaluate(readInbound);

// Inbound audio bytes of every live peer connection of the page, one number per leg.
export const legBytes = (page) =>
  page.evaluate(async () => {
    const out = [];
    for (const pc of window.__pcs.filter((p) => p.connectionState !== 'closed' && p.signalingState !== 'closed')) {
      let bytes = 0;
      (await pc.getStats()).forEach((s) => s.type === 'inbound-rtp' && s.kind === 'audio' && (bytes += s.bytesReceived ?? 0));
      out.push(bytes);
    }
    return out;
  });

// Every one of the page's `legs` legs carries sound: each leg's inbound audio bytes grow over a
// second. A mesh of four pages on a loaded two-core machine may take a while to form; what was
// seen last is in the failure.
export async function assertEveryLegHears(assert, page, legs) {
  let seen = [];
  const before = await waitFor(async () => {
    seen = await legBytes(page);
    return seen.length === legs && seen.every((n) => n > 0) ? seen : null;
  }, { timeoutMs: 30000, what: `${legs} legs with sound` }).catch((e) => {
    throw new Error(`${e.message}; inbound audio bytes per live connection: ${JSON.stringify(seen)}`);
  });
  await sleep(1000);
  const after = await legBytes(page);
  assert.equal(after.length, legs);
  after.forEach((n, i) => assert.ok(n > before[i], `leg ${i} hears: ${before[i]} → ${n}`));
}

// Media flows when the inbound counters grow over a second.
export async function assertMediaFlows(assert, page, { video = false } = {}) {
  const before = await waitFor(async () => {
    const c = await inboundCounters(page);
    return c && c.audioBytes > 0 && (!video || c.videoFrames > 0) ? c : null;
  }, { what: 'first inbound media' });
  await sleep(1000);
  const after = await inboundCounters(page);
  assert.ok(after.audioBytes > before.audioBytes, `audio bytes grow: ${before.audioBytes} → ${after.audioBytes}`);
  if (video) assert.ok(after.videoFrames > before.videoFrames, `video frames grow: ${before.videoFrames} → ${after.videoFrames}`);
  return after;
}

// Nothing of a call may outlive it: every peer connection closed, every capture track ended.
export async function assertNothingLeft(assert, page) {
  const left = await waitFor(
    () =>
      page.evaluate(() => {
        const open = window.__pcs.filter((p) => p.connectionState !== 'closed' && p.signalingState !== 'closed').length;
        const live = window.__tracks.filter((t) => t.readyState === 'live').length;
        return open === 0 && live === 0 ? { open, live } : null;
      }),
    { timeoutMs: 3000, what: 'no open connection and no live track' },
  ).catch(() =>
    page.evaluate(() => ({
      open: window.__pcs.filter((p) => p.signalingState !== 'closed').length,
      live: window.__tracks.filter((t) => t.readyState === 'live').length,
    })),
  );
  assert.deepEqual(left, { open: 0, live: 0 }, 'no open peer connection, no live capture track');
}
