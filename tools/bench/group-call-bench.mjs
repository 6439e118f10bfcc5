// Prints group-call figures in real Chromium over loopback relays:
//  - from the host's invitation (`addParticipant` during a two-party call) to every leg of all
//    three pages carrying audio, beside the invitee's ring alone; the invitee accepts as soon as
//    it rings, so the figure is the system's, not a person's;
//  - the CPU and memory of one participant (the host, in a browser of its own: every process of
//    that browser counts) while the three-person conference lasts, beside the same page in a
//    two-party call and signed in with no call.
// Usage: KESTRO_BUILD_DIR=... KESTRO_TEST_PORT_BASE=... node tools/bench/group-call-bench.mjs [rounds] [seconds]
import { readFileSync } from 'node:fs';
import { startStack } from '../../tests/support/services.mjs';
import { callPage, launchCallBrowser, newKey } from '../../tests/web/call/support.mjs';

const ROUNDS = Number(process.argv[2] ?? 3);
const WINDOW_S = Number(process.argv[3] ?? 5);
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const fmt = (ms) => `${ms.toFixed(0).padStart(5)} ms`;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Resolves with the page time at which it holds `legs` live connections that all show inbound
// audio bytes (runs in the page).
function allLegsHear(legs) {
  return new Promise((resolve) => {
    const poll = async () => {
      const live = window.__pcs.filter((p) => p.connectionState !== 'closed' && p.signalingState !== 'closed');
      if (live.length === legs) {
        let heard = 0;
        for (const pc of live) {
          let bytes = 0;
          (await pc.getStats()).forEach((s) => s.type === 'inbound-rtp' && s.kind === 'audio' && (bytes += s.bytesReceived ?? 0));
          if (bytes > 0) heard += 1;
        }
        if (heard === legs) return resolve(Date.now());
      }
      setTimeout(poll, 10);
    };
    poll();
  });
}

function autoAccept() {
  window.__rangAt = 0;
  document.addEventListener('kestro-call-phase', (e) => {
    if (e.detail.phase !== 'ringing-in') return;
    window.__rangAt = Date.now();
    KestroCall.accept();
  });
}

// CPU seconds and proportional memory of every process of one browser.
async function browserUsage(cdp) {
  const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
  let pss = 0;
  for (const p of processInfo) {
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${p.id}/smaps_rollup`, 'utf8'));
      if (m) pss += Number(m[1]);
    } catch {
      // ended meanwhile
    }
  }
  return { cpu: processInfo.reduce((sum, p) => sum + p.cpuTime, 0), pssMiB: pss / 1024 };
}

async function measure(cdp, page) {
  const before = await browserUsage(cdp);
  const heap0 = await page.evaluate(() => performance.memory?.usedJSHeapSize ?? 0);
  await sleep(WINDOW_S * 1000);
  const after = await browserUsage(cdp);
  const heap1 = await page.evaluate(() => performance.memory?.usedJSHeapSize ?? 0);
  return {
    cpuPct: ((after.cpu - before.cpu) / WINDOW_S) * 100,
    pssMiB: after.pssMiB,
    heapMiB: Math.max(heap0, heap1) / 2 ** 20,
  };
}

async function twoParty(host, peer) {
  await host.evaluate((k) => KestroCall.startOutgoing(k, 'peer', 'audio'), peer.key.pkHex);
  await Promise.all([host.evaluate(allLegsHear, 1), peer.evaluate(allLegsHear, 1)]);
}

// The host leaving ends nothing for the others, so each page leaves in turn.
async function hangUpAll(pages) {
  for (const p of pages) await p.evaluate(() => KestroCall.hangup());
  for (const p of pages) await p.waitPhase('idle', 20000);
}

const stack = await startStack();
const hostBrowser = await launchCallBrowser();
const othersBrowser = await launchCallBrowser();
try {
  const [A, B, C] = [newKey(), newKey(), newKey()];
  const host = await callPage(hostBrowser, A, { groups: true, knows: [B.pkHex, C.pkHex] });
  const [bob, carol] = await Promise.all([callPage(othersBrowser, B, { knows: [A.pkHex] }), callPage(othersBrowser, C, { knows: [A.pkHex] })]);
  await Promise.all([bob, carol].map((p) => p.evaluate(autoAccept)));
  const cdp = await hostBrowser.newBrowserCDPSession();

  const invites = [];
  const rings = [];
  const pairs = [];
  for (let i = 0; i < ROUNDS; i++) {
    const p0 = Date.now();
    await twoParty(host, bob);
    pairs.push(Date.now() - p0);
    const t0 = await host.evaluate((k) => {
      const t = Date.now();
      KestroCall.addParticipant(k, 'carol');
      return t;
    }, C.pkHex);
    const done = await Promise.all([host, bob, carol].map((p) => p.evaluate(allLegsHear, 2)));
    invites.push(Math.max(...done) - t0);
    rings.push((await carol.evaluate(() => window.__rangAt)) - t0);
    await hangUpAll([host, bob, carol]);
  }

  const idle = await measure(cdp, host);
  await twoParty(host, bob);
  const pair = await measure(cdp, host);
  await host.evaluate((k) => KestroCall.addParticipant(k, 'carol'), C.pkHex);
  await Promise.all([host, bob, carol].map((p) => p.evaluate(allLegsHear, 2)));
  const group = await measure(cdp, host);
  await hangUpAll([host, bob, carol]);

  console.log(`three-person audio conference on loopback relays (${ROUNDS} rounds, median; first round in brackets)`);
  console.log(`  invitation to every leg carrying audio  ${fmt(median(invites))} (${fmt(invites[0])})`);
  console.log(`  invitation to the invitee's ring        ${fmt(median(rings))} (${fmt(rings[0])})`);
  console.log(`  same run, two-party call from startOutgoing to both sides hearing ${fmt(median(pairs))} (${fmt(pairs[0])})`);
  console.log(`the host's browser, every process, over ${WINDOW_S} s (fake capture devices; the machine is shared)`);
  const row = (label, m) =>
    console.log(
      `  ${label.padEnd(28)} CPU ${m.cpuPct.toFixed(1).padStart(5)} %   memory (PSS) ${m.pssMiB.toFixed(0).padStart(4)} MiB   page JS heap ${m.heapMiB.toFixed(1).padStart(5)} MiB`,
    );
  row('signed in, no call', idle);
  row('two-party call', pair);
  row('three-person conference', group);
} finally {
  await hostBrowser.close();
  await othersBrowser.close();
  await stack.stop();
}
