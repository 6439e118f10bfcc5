// The messenger with its relays at a distance: the three test relays behind a proxy that holds
// every chunk DELAY ms each way (a round trip of 2 × DELAY, and one more for each new connection),
// two people signed in through the panel in headless Chromium. Prints, median of several rounds,
// in milliseconds and in round trips, beside the same figures with the proxy adding nothing:
//   send acknowledged        Send pressed -> the bridge's send answered (the relays' OK)
//   message drawn at peer    Send pressed -> the bubble in the peer's open conversation
//   ring                     "Voice call" pressed -> the peer's phase "ringing-in"
//   accept -> both active    Accept pressed -> both sides "active"
//   new relay connections    connections the relays' proxies accepted from "Voice call" until
//                            both sides are active and a second has passed (both sides together)
// A column gives what the distance itself added (the figure less the same at 0 ms), in round trips.
// A second table does the same on a slow link, SLOW_DELAY ms each way (1,500 by default: a 3 s
// round trip, as over a poor mobile link or Tor), for the send, the delivery and the ring; the call
// is then ended from the ringing side, whose set-up such a link makes a matter of tens of seconds.
// Usage: KESTRO_BUILD_DIR=... KESTRO_TEST_PORT_BASE=... node tools/bench/distance-bench.mjs [rounds] [delayMs] [slowDelayMs] [slowRounds]
import { ports } from '../../tests/support/config.mjs';
import { startRelay, startStack } from '../../tests/support/services.mjs';
import { startLatencyProxy } from '../../tests/support/latency-proxy.mjs';
import { launchCallBrowser, openCallPanel } from '../../tests/web/call/support.mjs';
import { addContact, register, row, skipSignUp } from '../../tests/web/panel/support.mjs';

const ROUNDS = Number(process.argv[2] ?? 5);
const DELAY = Number(process.argv[3] ?? 80);
const SLOW_DELAY = Number(process.argv[4] ?? 1500);
const SLOW_ROUNDS = Number(process.argv[5] ?? 3);
// The relays themselves listen here; their proxies take the ports the test build dials.
const INNER = [ports.serve + 41, ports.serve + 42, ports.serve + 43];

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let LIMIT_MS = 60000;
const within = (what, promise, ms = LIMIT_MS) =>
  Promise.race([promise, new Promise((_, reject) => setTimeout(() => reject(new Error(`${what}: nothing in ${ms} ms`)), ms).unref())]);

// Page side: the times of send answers and call phases, and a waiter for a bubble's text.
function watch() {
  window.__acks = [];
  window.__phaseAt = [];
  document.addEventListener('kestro-call-phase', (e) => window.__phaseAt.push([e.detail.phase, Date.now()]));
  const b = window.ostravelle;
  const invoke = b.invoke.bind(b);
  b.invoke = (name, payload) => {
    const answer = invoke(name, payload);
    if (name === 'send') answer.then(() => window.__acks.push(Date.now()));
    return answer;
  };
  window.__drawn = (text) =>
    new Promise((resolve) => {
      const seen = () => [...document.querySelectorAll('#thread .msg-text')].some((el) => el.textContent === text);
      if (seen()) return resolve(Date.now());
      const obs = new MutationObserver(() => {
        if (!seen()) return;
        obs.disconnect();
        resolve(Date.now());
      });
      obs.observe(document.getElementById('thread'), { childList: true, subtree: true });
    });
}

async function phaseAt(page, phase, since) {
  for (;;) {
    const t = await page.evaluate(([p, s]) => window.__phaseAt.find(([n, at]) => n === p && at >= s)?.[1] ?? null, [phase, since]);
    if (t) return t;
    await sleep(5);
  }
}

async function oneMessage(alice, bob, i) {
  const text = `distance ${i} ${Date.now()}`;
  await alice.waitForSelector('#sendBtn:not([disabled])');
  await alice.fill('#composeInput', text);
  const acks = await alice.evaluate(() => window.__acks.length);
  const drawn = bob.evaluate((t) => window.__drawn(t), text);
  const t0 = await alice.evaluate(() => {
    const t = Date.now();
    document.getElementById('sendBtn').click();
    return t;
  });
  const at = await within('drawn at the peer', drawn);
  for (;;) {
    const ack = await alice.evaluate((n) => window.__acks[n] ?? null, acks);
    if (ack) return { ack: ack - t0, drawn: at - t0 };
    await sleep(5);
  }
}

async function oneCall(alice, bob, proxies, { ringOnly = false } = {}) {
  const connections = () => proxies.reduce((n, p) => n + p.connections, 0);
  const before = connections();
  const t0 = await alice.evaluate(() => {
    const t = Date.now();
    document.getElementById('headCallBtn').click();
    return t;
  });
  const rang = await within('ring', phaseAt(bob, 'ringing-in', t0));
  if (ringOnly) {
    await alice.click('#kestro-call-ui button[aria-label="End"]');
    await Promise.all([alice.waitPhase('idle', LIMIT_MS), bob.waitPhase('idle', LIMIT_MS)]);
    return { ring: rang - t0 };
  }
  await sleep(300); // a person takes a moment to press Accept
  const tAccept = await bob.evaluate(() => {
    const t = Date.now();
    document.querySelector('#kestro-call-ui button[aria-label="Accept"]').click();
    return t;
  });
  const [a, b] = await within('active', Promise.all([phaseAt(alice, 'active', tAccept), phaseAt(bob, 'active', tAccept)]));
  await sleep(1000); // trailing candidates
  const opened = connections() - before;
  await alice.click('#kestro-call-ui button[aria-label="End"]');
  await Promise.all([alice.waitPhase('idle'), bob.waitPhase('idle')]);
  return { ring: rang - t0, accept: Math.max(a, b) - tAccept, opened };
}

async function run(delayMs, { rounds = ROUNDS, ringOnly = false } = {}) {
  const stack = await startStack({ own: true, relays: [] });
  const relays = [];
  const proxies = [];
  let browser;
  try {
    for (let i = 0; i < 3; i++) {
      relays.push(await startRelay(INNER[i]));
      proxies.push(await startLatencyProxy({ port: ports.relays[i], targetPort: INNER[i], delayMs }));
    }
    browser = await launchCallBrowser();
    const [alice, bob] = await Promise.all([openCallPanel(browser), openCallPanel(browser)]);
    const a = await skipSignUp(alice);
    const b = await skipSignUp(bob);
    const env = { stack };
    await register(env, { alice: a.npub, bob: b.npub });
    await Promise.all([alice, bob].map((p) => p.evaluate(watch)));
    // Bob knows Alice, so her messages and rings are no request.
    await bob.evaluate((pk) => window.ostravelle.invoke('acceptRequest', { peerPkHex: pk }), a.pkHex);
    await addContact(alice, 'bob');
    await alice.waitForSelector('#threadHead:not([hidden])');
    // The first message opens the conversation on both sides; it and a warm-up call are not counted.
    await alice.fill('#composeInput', 'hello');
    await alice.click('#sendBtn');
    await row(bob, a.pkHex).waitFor({ timeout: LIMIT_MS });
    await row(bob, a.pkHex).click();
    await bob.waitForSelector('#threadHead:not([hidden])');
    await oneCall(alice, bob, proxies, { ringOnly });
    const msgs = [];
    const calls = [];
    for (let i = 0; i < rounds; i++) {
      msgs.push(await oneMessage(alice, bob, i));
      await sleep(500);
      calls.push(await oneCall(alice, bob, proxies, { ringOnly }));
      await sleep(500);
    }
    return {
      ack: median(msgs.map((m) => m.ack)),
      drawn: median(msgs.map((m) => m.drawn)),
      ring: median(calls.map((c) => c.ring)),
      accept: ringOnly ? null : median(calls.map((c) => c.accept)),
      opened: ringOnly ? null : median(calls.map((c) => c.opened)),
    };
  } finally {
    await browser?.close();
    await Promise.all(proxies.map((p) => p.stop()));
    await Promise.all(relays.map((r) => r.stop()));
    await stack.stop();
  }
}

const near = await run(0);
const far = await run(DELAY);
const rtt = 2 * DELAY;
const rows = [
  ['send acknowledged by the relays', 'ack', 1.5],
  ['the message drawn at the peer', 'drawn', 1.5],
  ['"Voice call" -> the peer rings', 'ring', 2],
  ['Accept -> both active', 'accept', 2.5],
];
const cell = (ms) => `${ms.toFixed(0)} ms = ${(ms / rtt).toFixed(1)} RTT`;
console.log(`relays ${DELAY} ms away each way (RTT ${rtt} ms), median of ${ROUNDS} rounds, beside the same at 0 ms`);
// The last column is what the distance added: the figure at a distance less the same at 0 ms,
// in round trips (the rest is work on this machine: pages, relays and engine).
console.log(`| | at ${DELAY} ms each way | at 0 ms | added by the distance | goal |`);
console.log('|---|---|---|---|---|');
for (const [label, key, goal] of rows) {
  const added = far[key] - near[key];
  console.log(`| ${label} | ${cell(far[key])} | ${near[key].toFixed(0)} ms | ${(added / rtt).toFixed(1)} RTT | ≤ ${goal} RTT |`);
}
console.log(`| new relay connections for one call's set-up (both sides) | ${far.opened} | ${near.opened} | | ≤ 3 |`);

// The slow link: everything waits on each relay's pace rather than on fixed few-second limits.
LIMIT_MS = 300000;
const slow = await run(SLOW_DELAY, { rounds: SLOW_ROUNDS, ringOnly: true });
const slowRtt = 2 * SLOW_DELAY;
const slowCell = (ms) => `${ms.toFixed(0)} ms = ${(ms / slowRtt).toFixed(1)} RTT`;
console.log('');
console.log(`relays ${SLOW_DELAY} ms away each way (RTT ${slowRtt} ms), median of ${SLOW_ROUNDS} rounds, beside the ${rtt} ms round trip above`);
console.log(`| | at ${SLOW_DELAY} ms each way | at ${DELAY} ms each way |`);
console.log('|---|---|---|');
for (const [label, key] of rows.slice(0, 3)) {
  console.log(`| ${label} | ${slowCell(slow[key])} | ${cell(far[key])} |`);
}
