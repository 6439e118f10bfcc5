// Prints call set-up figures in real Chromium over loopback relays, median of several calls:
//  - ring: from `startOutgoing` on the caller to the callee's phase "ringing-in", beside the
//    transport floor (one call signal from one bridge to the other, same pages, same relays);
//  - answer to media: from the callee's Accept to both sides "active" with inbound audio bytes,
//    beside a bare pair of peer connections in one page (no signalling at all);
// once with three prompt relays and once with one relay that never confirms a publish (its 6 s
// window must delay no signal).
// Usage: KESTRO_BUILD_DIR=... KESTRO_TEST_PORT_BASE=... node tools/bench/call-bench.mjs [calls]
import { ports } from '../../tests/support/config.mjs';
import { startStack } from '../../tests/support/services.mjs';
import { startHostileRelay } from '../../tests/support/hostile-relay.mjs';
import { callPage, launchCallBrowser, newKey } from '../../tests/web/call/support.mjs';

const CALLS = Number(process.argv[2] ?? 5);
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const fmt = (ms) => `${ms.toFixed(0).padStart(5)} ms`;

function recordPhases() {
  window.__phaseAt = [];
  document.addEventListener('kestro-call-phase', (e) => window.__phaseAt.push([e.detail.phase, Date.now()]));
}

// Resolves with the time at which the page's live connection first shows inbound audio bytes.
function firstInboundAudio() {
  return new Promise((resolve) => {
    const poll = async () => {
      const pc = window.__pcs.filter((p) => p.connectionState !== 'closed').at(-1);
      if (pc) {
        const stats = await pc.getStats();
        let bytes = 0;
        stats.forEach((s) => s.type === 'inbound-rtp' && s.kind === 'audio' && (bytes += s.bytesReceived ?? 0));
        if (bytes > 0) return resolve(Date.now());
      }
      setTimeout(poll, 10);
    };
    poll();
  });
}

const phaseTime = (page, phase) =>
  page.evaluate((p) => window.__phaseAt.find(([name]) => name === p)?.[1] ?? null, phase);

async function waitPhaseTime(page, phase) {
  for (;;) {
    const t = await phaseTime(page, phase);
    if (t) return t;
    await new Promise((r) => setTimeout(r, 10));
  }
}

async function oneCall(caller, callee) {
  await Promise.all([caller, callee].map((p) => p.evaluate(() => (window.__phaseAt.length = 0))));
  const t0 = await caller.evaluate((k) => {
    const t = Date.now();
    KestroCall.startOutgoing(k, 'peer', 'audio');
    return t;
  }, callee.key.pkHex);
  const rang = await waitPhaseTime(callee, 'ringing-in');
  const media = [caller, callee].map((p) => p.evaluate(firstInboundAudio));
  const tAccept = await callee.evaluate(() => {
    const t = Date.now();
    KestroCall.accept();
    return t;
  });
  const [activeA, activeB] = await Promise.all([waitPhaseTime(caller, 'active'), waitPhaseTime(callee, 'active')]);
  const [mediaA, mediaB] = await Promise.all(media);
  await callee.evaluate(() => KestroCall.hangup());
  await Promise.all([caller.waitPhase('idle'), callee.waitPhase('idle')]);
  return { ring: rang - t0, answer: Math.max(activeA, activeB, mediaA, mediaB) - tAccept };
}

async function signalFloor(caller, callee) {
  await callee.evaluate(() => {
    window.__probe = null;
    ostravelle.on('kestro-call-signal', (s) => s.body.type === 'probe' && (window.__probe = Date.now()));
  });
  const t0 = await caller.evaluate((k) => {
    const t = Date.now();
    ostravelle.invoke('sendCallSignal', { peerPkHex: k, body: { type: 'probe', callId: String(t) } });
    return t;
  }, callee.key.pkHex);
  for (;;) {
    const t = await callee.evaluate(() => window.__probe);
    if (t) return t - t0;
    await new Promise((r) => setTimeout(r, 10));
  }
}

// Two connections in one page, offer and answer handed over directly: the engine's own floor.
function barePair() {
  return (async () => {
    const s = await navigator.mediaDevices.getUserMedia({ audio: true });
    const a = new RTCPeerConnection();
    const b = new RTCPeerConnection();
    a.onicecandidate = (e) => e.candidate && b.addIceCandidate(e.candidate).catch(() => {});
    b.onicecandidate = (e) => e.candidate && a.addIceCandidate(e.candidate).catch(() => {});
    for (const t of s.getTracks()) a.addTrack(t, s);
    const offer = await a.createOffer({ offerToReceiveAudio: true });
    await a.setLocalDescription(offer);
    const t0 = Date.now();
    await b.setRemoteDescription(offer);
    const answer = await b.createAnswer();
    await b.setLocalDescription(answer);
    await a.setRemoteDescription(answer);
    for (;;) {
      const stats = await b.getStats();
      let bytes = 0;
      stats.forEach((x) => x.type === 'inbound-rtp' && (bytes += x.bytesReceived ?? 0));
      if (bytes > 0) break;
      await new Promise((r) => setTimeout(r, 10));
    }
    const ms = Date.now() - t0;
    a.close();
    b.close();
    s.getTracks().forEach((t) => t.stop());
    return ms;
  })();
}

async function run(label, { slowRelay }) {
  const relays = slowRelay ? ports.relays.slice(0, 2) : ports.relays;
  const stack = await startStack({ relays });
  let silent = null;
  if (slowRelay) {
    silent = await startHostileRelay(ports.relays[2]);
    silent.okFor = () => 'silent';
  }
  const browser = await launchCallBrowser();
  try {
    const [A, B] = [newKey(), newKey()];
    const [alice, bob] = await Promise.all([callPage(browser, A, { knows: [B.pkHex] }), callPage(browser, B, { knows: [A.pkHex] })]);
    await Promise.all([alice, bob].map((p) => p.evaluate(recordPhases)));
    const rings = [];
    const answers = [];
    const floors = [];
    const bare = [];
    for (let i = 0; i < CALLS; i++) {
      const [caller, callee] = i % 2 ? [bob, alice] : [alice, bob];
      const r = await oneCall(caller, callee);
      rings.push(r.ring);
      answers.push(r.answer);
      floors.push(await signalFloor(caller, callee));
      bare.push(await alice.evaluate(barePair));
    }
    console.log(`${label} (${CALLS} calls, median; the first call of a fresh page, which opens the capture devices for the first time, in brackets)`);
    console.log(`  ring             ${fmt(median(rings))} (${fmt(rings[0])})   one call signal, bridge to bridge ${fmt(median(floors))}   goal ≤ 500 ms`);
    console.log(`  answer to media  ${fmt(median(answers))} (${fmt(answers[0])})   bare connection pair in one page  ${fmt(median(bare))}   goal ≤ 1500 ms`);
  } finally {
    await browser.close();
    await silent?.stop();
    await stack.stop();
  }
}

await run('three prompt relays', { slowRelay: false });
await run('one relay never confirms (6 s publish window)', { slowRelay: true });
