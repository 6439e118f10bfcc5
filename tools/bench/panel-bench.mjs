// Panel drawing with a large store: 10,000 messages across 200 conversations seeded into the
// page's storage in the bridge's record format. Prints, for headless Chromium:
//   - sign-in: time from the app screen showing (showApp) to the conversation list drawn
//   - open: time from a click on the largest conversation to its bubbles laid out
//   - search: time per keystroke of the search filter (list redrawn and laid out)
// Usage: KESTRO_BUILD_DIR=build-panel KESTRO_TEST_PORT_BASE=18000 node tools/bench/panel-bench.mjs [--runs N]
import { parseArgs } from 'node:util';
import { launchBrowser, openPage } from '../../tests/support/browser.mjs';
import { ports } from '../../tests/support/config.mjs';
import { startServe } from '../../tests/support/services.mjs';

const { values } = parseArgs({ options: { runs: { type: 'string', default: '7' } } });
const RUNS = Number(values.runs);
const MESSAGES = 10000;
const PEERS = 200;
const LARGEST = 1000; // the largest conversation; the others share the rest
const OPEN_PAGE = 200; // the messages a conversation opens with (the panel's page)
const MNEMONIC = 'leader monkey parrot ring guide accident before fence cannon height naive bean';

// Deterministic pseudo-random numbers, so every run draws the same store.
function rng(seed) {
  let s = seed >>> 0;
  return () => ((s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32);
}

function seedStore(me) {
  const rand = rng(42);
  const hex = (n) => Array.from({ length: n }, () => '0123456789abcdef'[Math.floor(rand() * 16)]).join('');
  const words = 'the a of to and meet later tomorrow lunch coffee okay sure thanks see you soon ship it 🚀 👍 hmm right'.split(' ');
  const text = () => Array.from({ length: 2 + Math.floor(rand() * 30) }, () => words[Math.floor(rand() * words.length)]).join(' ');
  const peers = Array.from({ length: PEERS }, () => hex(64));
  const contacts = peers.slice(0, 150).map((pkHex, i) => ({
    pkHex,
    name: `peer${String(i).padStart(3, '0')}.x`,
    relays: [],
    addedAt: 1700000000 + i,
  }));
  const inbox = [];
  const start = 1700000000;
  let inLargest = 0;
  for (let i = 0; i < MESSAGES; i++) {
    const toLargest = i % 10 === 0 && inLargest < LARGEST;
    if (toLargest) inLargest++;
    const peer = toLargest ? peers[0] : peers[1 + Math.floor(rand() * (PEERS - 1))];
    const out = rand() < 0.45;
    inbox.push({
      id: hex(64),
      peerPkHex: peer,
      senderPkHex: out ? me : peer,
      meHex: me,
      text: text(),
      createdAt: start + i * 60,
      direction: out ? 'out' : 'in',
    });
  }
  const read = {};
  for (const p of peers.slice(0, 120)) read[p] = start + MESSAGES * 30;
  return { inbox, contacts, read, largest: peers[0] };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (xs) => `median ${median(xs).toFixed(1)} ms, max ${Math.max(...xs).toFixed(1)} ms (n=${xs.length})`;

const serve = await startServe();
const browser = await launchBrowser();
try {
  const page = await openPage(browser, `http://127.0.0.1:${ports.serve}/messenger/`);
  page.on('dialog', (d) => d.accept());
  await page.waitForSelector('#splashActions:not([hidden])');
  const me = (await page.evaluate((m) => window.ostravelle.invoke('init', { mnemonic: m }), MNEMONIC)).pkHex;
  const store = seedStore(me);
  const largestCount = store.inbox.filter((m) => m.peerPkHex === store.largest).length;
  // Put on the device the way an older installation left it (local-storage values), signed out:
  // the bridge moves the history into its database at the next sign-in.
  await page.evaluate(
    async ({ me, store, m }) => {
      await window.ostravelle.invoke('signOut');
      localStorage.setItem(`kestro.${me}.inbox`, JSON.stringify(store.inbox));
      localStorage.setItem(`kestro.${me}.contacts`, JSON.stringify(store.contacts));
      localStorage.setItem(`kestro.${me}.read`, JSON.stringify(store.read));
      await window.ostravelle.invoke('init', { mnemonic: m });
      await window.ostravelle.invoke('signOut');
    },
    { me, store, m: MNEMONIC },
  );
  console.log(`store: ${MESSAGES} messages, ${PEERS} conversations, largest ${largestCount} messages`);
  // A conversation opens with its newest page of messages; older ones are read as the user scrolls.
  const shownOnOpen = Math.min(largestCount, OPEN_PAGE);

  const listTimes = [];
  const openTimes = [];
  const keyTimes = [];
  let lastNotInView = 0;
  for (let run = 0; run < RUNS; run++) {
    await page.reload();
    await page.waitForSelector('#splashActions:not([hidden])');
    await page.click('#splashSignInBtn');
    await page.click('#signinRecoverLink');
    await page.fill('#mnemonicInput', MNEMONIC);
    // From the body turning signed-in (showApp's first visible step) to all rows in the list
    // and laid out.
    const listed = page.evaluate(
      (rows) =>
        new Promise((resolve) => {
          let t0 = null;
          new MutationObserver(() => {
            if (t0 === null && document.body.classList.contains('signed-in')) t0 = performance.now();
          }).observe(document.body, { attributes: true, attributeFilter: ['class'] });
          const list = document.getElementById('contactsList');
          new MutationObserver(() => {
            if (t0 === null || list.childElementCount < rows) return;
            void list.offsetHeight;
            resolve(performance.now() - t0);
          }).observe(list, { childList: true });
        }),
      PEERS,
    );
    await page.click('#recoverBtn');
    listTimes.push(await listed);

    openTimes.push(
      await page.evaluate(
        ({ pk, count }) =>
          new Promise((resolve) => {
            const column = document.getElementById('thread');
            const t0 = performance.now();
            new MutationObserver(() => {
              if (column.querySelectorAll('.msg').length !== count) return;
              void column.scrollHeight;
              resolve(performance.now() - t0);
            }).observe(column, { childList: true });
            document.querySelector(`#contactsList .contact[data-pk="${pk}"]`).click();
          }),
        { pk: store.largest, count: shownOnOpen },
      ),
    );

    // Drawing only what is in view must still leave the thread scrolled to its newest bubble.
    const atEnd = await page.evaluate(
      () =>
        new Promise((resolve) =>
          requestAnimationFrame(() => {
            const column = document.getElementById('thread');
            const last = column.lastElementChild.getBoundingClientRect();
            const box = column.getBoundingClientRect();
            resolve(last.bottom <= box.bottom + 1 && last.bottom > box.top);
          }),
        ),
    );
    if (!atEnd) lastNotInView++;

    keyTimes.push(
      ...(await page.evaluate(async () => {
        const search = document.getElementById('search');
        const list = document.getElementById('contactsList');
        const times = [];
        const typed = ['p', 'pe', 'pee', 'peer', 'peer0', 'peer01', 'peer0', 'peer', 'pe', 'p', '', 'a', 'ab', 'a', ''];
        for (const q of typed) {
          const t0 = performance.now();
          search.value = q;
          search.dispatchEvent(new Event('input', { bubbles: true }));
          // The list is drawn at the end of the input's task (a microtask the event queued): it
          // runs before this continuation.
          await null;
          void list.offsetHeight;
          times.push(performance.now() - t0);
        }
        return times;
      })),
    );
  }
  // The bridge's share of the sign-in figure: its first inbox read after signing in.
  const bridgeInbox = [];
  for (let run = 0; run < 3; run++) {
    await page.reload();
    await page.waitForSelector('#splashActions:not([hidden])');
    bridgeInbox.push(
      await page.evaluate(async (m) => {
        await window.ostravelle.invoke('init', { mnemonic: m });
        const t0 = performance.now();
        await window.ostravelle.invoke('inbox');
        return performance.now() - t0;
      }, MNEMONIC),
    );
  }
  console.log(`showApp -> list drawn (${PEERS} rows): ${fmt(listTimes)}  target < 100 ms`);
  console.log(`  of which the bridge's first inbox read: ${fmt(bridgeInbox)}`);
  console.log(`open largest thread (${shownOnOpen} of its ${largestCount} messages drawn): ${fmt(openTimes)}  target < 100 ms`);
  console.log(`search keystroke: ${fmt(keyTimes)}  target < 16 ms`);
  console.log(`newest bubble in view after opening: ${RUNS - lastNotInView}/${RUNS} runs`);
} finally {
  await browser.close();
  await serve.stop();
}
