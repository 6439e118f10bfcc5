// Searching 100,000 stored messages, as a user lives it: the panel signed in and drawn in headless
// Chromium, loopback relays. The history has several hundred conversations of real sizes in mixed
// languages (English, French, Russian, Chinese, Japanese). Prints, each beside its same-run reference:
//   build   the background word build over every message an older version stored: sign-in -> done,
//           and the longest main-thread task meanwhile (a 'longtask' PerformanceObserver), beside the
//           longest task of a sign-in with the build already done
//   search  one word, a word being typed and three words through the bridge (`searchMessages`), and a
//           word typed into the search field until its results are drawn, beside one plain
//           IndexedDB get of a message in the same page
//   store   a lone message stored by the store's own code with its words, beside the same code with
//           words left out (both bundled from web/bridge/store into the signed-in page), and the
//           filing of the words rows written with them into the word index, per message; the two
//           added are what a message's words cost
// Run under `taskset -c 0,1`.
// Usage: KESTRO_BUILD_DIR=... KESTRO_TEST_PORT_BASE=... node tools/bench/search-bench.mjs
// (SEARCH_TOTAL=N tries a shorter history.)
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { build } from 'esbuild';
import { launchBrowser, openPage } from '../../tests/support/browser.mjs';
import { ports, repoRoot } from '../../tests/support/config.mjs';
import { startStack } from '../../tests/support/services.mjs';
import { nowS } from '../../tests/web/bridge/support.mjs';
import { storeOlderHistory } from './older-history.mjs';

const TOTAL = Number(process.env.SEARCH_TOTAL) || 100000;
const PEERS = 400;
const MNEMONIC = 'leader monkey parrot ring guide accident before fence cannon height naive bean';
const APP = `http://127.0.0.1:${ports.serve}/messenger/`;
const RUNS = 15;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (xs) => `median ${median(xs).toFixed(1)} ms, max ${Math.max(...xs).toFixed(1)} ms (n=${xs.length})`;
const within = (what, promise, ms = 600000) =>
  Promise.race([promise, new Promise((_, reject) => setTimeout(() => reject(new Error(`${what}: no answer in ${ms} ms`)), ms).unref())]);

// A fixed pseudo-random sequence, so every run stores the same history.
let state = 12345;
const rand = () => {
  state = (state + 0x6d2b79f5) | 0;
  let t = Math.imul(state ^ (state >>> 15), 1 | state);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
};
const pick = (list) => list[Math.floor(Math.pow(rand(), 2.2) * list.length)]; // the first words the commonest

const LANGS = {
  en: 'the to and you a i it is of for that in we on can be have will at meet tomorrow coffee lunch today time work call ' +
    'meeting thanks great morning tonight weekend train office project report please ready later sure news photo ' +
    'dinner email price ticket flight hotel family birthday party music game doctor school garden bicycle weather ' +
    'window kitchen holiday river mountain letter station market summer winter evening airport reservation',
  fr: 'le la les de et à un une est pour pas que qui dans ce il elle nous vous café très déjà où été hôtel garçon ' +
    'crème forêt naïve élève fenêtre bientôt demain soirée réunion gâteau français noël piscine théâtre',
  ru: 'и в не на я что он с как это по но мы вы привет спасибо завтра встреча работа город ёлка хорошо сегодня ' +
    'вечером поезд обед кофе письмо погода праздник семья дорога',
};
const CJK = {
  zh: '我们明天去北京看长城今天天气很好你吃饭了吗工作会议朋友电话时间地方学校老师学生中国上海火车飞机',
  ja: 'こんにちは東京タワーに行きました明日会議がありますありがとうございます駅電車天気新幹線大阪京都',
};
const LANG_SHARE = [['en', 0.55], ['fr', 0.15], ['ru', 0.15], ['zh', 0.08], ['ja', 0.07]];
const vocab = Object.fromEntries(Object.entries(LANGS).map(([k, v]) => [k, v.split(' ')]));

// A message's length in words: most are short, some a paragraph, a few a page.
function length() {
  const r = rand();
  if (r < 0.02) return 300 + Math.floor(rand() * 400);
  if (r < 0.15) return 40 + Math.floor(rand() * 80);
  return 2 + Math.floor(rand() * 18);
}

function text() {
  let r = rand();
  let lang = 'en';
  for (const [name, share] of LANG_SHARE) if ((r -= share) < 0) ((lang = name), (r = Infinity));
  const n = length();
  if (CJK[lang]) {
    const chars = [...CJK[lang]];
    let out = '';
    for (let i = 0; i < n * 2; i++) {
      const at = Math.floor(rand() * (chars.length - 3));
      out += chars.slice(at, at + 1 + Math.floor(rand() * 3)).join('');
      if (rand() < 0.1) out += '。';
    }
    return out;
  }
  const words = Array.from({ length: n }, () => pick(vocab[lang]));
  words[0] = words[0][0].toUpperCase() + words[0].slice(1);
  return words.join(' ') + (rand() < 0.5 ? '.' : rand() < 0.5 ? '?' : '!');
}

// An id as real ones are (the hash of the event): no relation to the message's time.
const hexId = () => Array.from({ length: 8 }, () => Math.floor(rand() * 2 ** 32).toString(16).padStart(8, '0')).join('');

function history(me, total) {
  const keys = Array.from({ length: PEERS }, (_, i) => 'b' + (i + 1).toString(16).padStart(63, '0'));
  const start = nowS() - 400 * 86400;
  const list = [];
  for (let i = 0; i < total; i++) {
    const peer = keys[Math.floor(Math.pow(rand(), 1.5) * PEERS)];
    const out = rand() < 0.4;
    list.push({
      id: hexId(),
      peerPkHex: peer,
      senderPkHex: out ? me : peer,
      meHex: me,
      text: text(),
      createdAt: start + Math.floor((i * 400 * 86400) / total),
      direction: out ? 'out' : 'in',
    });
  }
  return { list, contacts: keys.map((pkHex, i) => ({ pkHex, name: `peer${i}.x`, relays: [], addedAt: start })) };
}

async function appPage(browser) {
  const page = await openPage(browser, APP);
  page.on('dialog', (d) => d.accept());
  await page.waitForSelector('#splashActions:not([hidden])');
  return page;
}

// The history moved in the way an older installation left it (local-storage values of a few
// thousand records), over several sign-ins.
const SEED_CHUNK = 4000;
async function seed(page) {
  const me = (await page.evaluate((m) => ostravelle.invoke('init', { mnemonic: m }), MNEMONIC)).pkHex;
  await page.evaluate(() => ostravelle.invoke('signOut'));
  const { list, contacts } = history(me, TOTAL);
  const bytes = list.reduce((n, r) => n + Buffer.byteLength(r.text), 0);
  await storeOlderHistory(page, { me, mnemonic: MNEMONIC, list, contacts, chunk: SEED_CHUNK });
  const conversations = new Set(list.map((r) => r.peerPkHex)).size;
  console.log(`history: ${TOTAL} messages in ${conversations} conversations, ${(bytes / 1048576).toFixed(1)} MiB of text (mean ${(bytes / TOTAL).toFixed(0)} bytes, longest ${Math.max(...list.map((r) => r.text.length))} characters)`);
  return me;
}

// The database as a version before words left it: no word rows and no build mark.
async function forgetWords(page, me) {
  await page.evaluate(
    (me) =>
      new Promise((resolve, reject) => {
        const req = indexedDB.open(`kestro.${me}.messages`);
        req.onsuccess = () => {
          const db = req.result;
          const stores = ['words', 'waitingWords', 'postings', 'meta'].filter((name) => db.objectStoreNames.contains(name));
          const tx = db.transaction(stores, 'readwrite');
          for (const name of stores) tx.objectStore(name).clear();
          tx.oncomplete = () => {
            db.close();
            resolve();
          };
          tx.onabort = () => reject(tx.error);
        };
        req.onerror = () => reject(req.error);
      }),
    me,
  );
}

// Signs in through the panel's recovery form; resolves once the word build says it is done (or,
// with `span` ms, once that long has passed after its first report), with the longest main-thread
// task from the click on and from the build's first report on.
async function signIn(page, { span = 0 } = {}) {
  await page.reload();
  await page.waitForSelector('#splashActions:not([hidden])');
  await page.click('#splashSignInBtn');
  await page.click('#signinRecoverLink');
  await page.fill('#mnemonicInput', MNEMONIC);
  return page.evaluate(
    (span) =>
      new Promise((resolve) => {
        const tasks = [];
        const observer = new PerformanceObserver((l) => tasks.push(...l.getEntries()));
        observer.observe({ type: 'longtask' });
        // Frames over 50 ms with the scripts that ran in them, to say what a long task was.
        const frames = [];
        const frameObserver = new PerformanceObserver((l) => {
          for (const f of l.getEntries()) {
            const scripts = f.scripts.map((s) => `${s.sourceFunctionName || s.invoker}@${String(s.sourceURL).split('/').pop()}:${Math.round(s.duration)}`);
            frames.push(`${Math.round(f.startTime - t0)}+${Math.round(f.duration)} [${scripts.join(' ') || 'no script'}]`);
          }
        });
        frameObserver.observe({ type: 'long-animation-frame' });
        const t0 = performance.now();
        let reports = 0;
        let first = null;
        const finish = (extra) => {
          tasks.push(...observer.takeRecords());
          observer.disconnect();
          frameObserver.disconnect();
          const after = (from) => tasks.filter((t) => t.startTime + t.duration >= from).reduce((m, t) => Math.max(m, t.duration), 0);
          // Each task over 50 ms: when it began after the click, and how long it took.
          const over = tasks.filter((t) => t.duration > 50).map((t) => [Math.round(t.startTime - t0), Math.round(t.duration)]);
          resolve({ ...extra, reports, longest: after(t0), longestInBuild: after(first), firstReport: first - t0, over, frames });
        };
        ostravelle.on('kestro-search-index', (p) => {
          reports++;
          if (first === null) {
            first = performance.now();
            if (span) setTimeout(() => finish({}), span);
          }
          if (p.finished && !span) finish({ ms: performance.now() - t0, buildMs: performance.now() - first, total: p.total });
        });
        document.getElementById('recoverBtn').click();
      }),
    span,
  );
}

async function searches(page) {
  return page.evaluate(
    async ({ runs }) => {
      const time = async (fn) => {
        const t0 = performance.now();
        const r = await fn();
        return { ms: performance.now() - t0, r };
      };
      const me = (await ostravelle.invoke('status')).pkHex;
      const db = await new Promise((resolve, reject) => {
        const req = indexedDB.open(`kestro.${me}.messages`);
        req.onsuccess = () => resolve(req.result);
        req.onerror = () => reject(req.error);
      });
      const get = (id) =>
        new Promise((resolve, reject) => {
          const req = db.transaction('messages').objectStore('messages').get(id);
          req.onsuccess = () => resolve(req.result);
          req.onerror = () => reject(req.error);
        });
      const out = { get: [] };
      const queries = {
        'one word (rare)': 'bicycle ',
        'one word (common)': 'coffee ',
        'one word (accented, as typed without)': 'garcon ',
        'one word (Cyrillic)': 'встреча ',
        'one word (Chinese)': '北京',
        'a word being typed': 'tomor',
        'three words': 'meet tomorrow coffee',
        'three words (common)': 'the and you',
      };
      const totals = {};
      for (let i = 0; i < runs; i++) {
        out.get.push((await time(() => get((i * 7919).toString(16).padStart(64, '0')))).ms);
        for (const [name, query] of Object.entries(queries)) {
          const { ms, r } = await time(() => ostravelle.invoke('searchMessages', { query }));
          (out[name] ??= []).push(ms);
          totals[name] = `${r.total} found, ${r.results.length} answered`;
        }
      }
      db.close();
      return { out, totals };
    },
    { runs: RUNS },
  );
}

// A word typed into the search field until its results are drawn.
async function typed(page) {
  const times = [];
  for (const word of ['bicycle', 'coffee', 'réunion', 'спасибо', '東京', 'bicycle', 'coffee', 'réunion', 'спасибо', '東京']) {
    await page.fill('#search', '');
    await page.waitForFunction(() => !document.querySelector('#contactsList .search-hit'));
    const t0 = Date.now();
    await page.fill('#search', word);
    await page.waitForSelector('#contactsList .search-hit');
    times.push(Date.now() - t0);
  }
  await page.fill('#search', '');
  return times;
}

// The store's own code bundled for the page twice: as it is, and with no words for any message.
async function storeHarness() {
  const entry = `import { createMessageLog } from './web/bridge/store/message-log.js'; window.__searchBenchLog = createMessageLog;`;
  const bundle = async (withWords) => {
    const result = await build({
      stdin: { contents: entry, resolveDir: repoRoot, loader: 'js' },
      bundle: true,
      write: false,
      format: 'iife',
      logLevel: 'silent',
      plugins: withWords
        ? []
        : [
            {
              name: 'no-words',
              setup(b) {
                b.onLoad({ filter: /store[\\/]words\.js$/ }, (args) => ({
                  contents: readFileSync(args.path, 'utf8').replace('export function wordsOf(text) {', 'export function wordsOf(text) {\n  return [];'),
                  loader: 'js',
                }));
              },
            },
          ],
    });
    return result.outputFiles[0].text;
  };
  return { indexed: await bundle(true), plain: await bundle(false) };
}

async function storeCost(page, harness) {
  const samples = Array.from({ length: 150 }, () => text());
  // Run through the DevTools protocol: the page's own policy allows no script from elsewhere.
  const cdp = await page.context().newCDPSession(page);
  for (const kind of ['indexed', 'plain']) {
    const { exceptionDetails } = await cdp.send('Runtime.evaluate', { expression: `${harness[kind]}\nwindow.__searchBench_${kind} = window.__searchBenchLog;` });
    if (exceptionDetails) throw new Error(`harness: ${exceptionDetails.text}`);
  }
  return page.evaluate(
    async ({ samples }) => {
      const me = (await ostravelle.invoke('status')).pkHex;
      // The words are filed every FILED messages here, in the bench's own time, fewer at a time than
      // the store files by itself: what each costs is not flattered by a large batch.
      const FILED = 50;
      const never = { rows: 1e6, afterMs: 2 ** 31 - 1 };
      const logs = { indexed: window.__searchBench_indexed({ pk: me, filing: never }), plain: window.__searchBench_plain({ pk: me, filing: never }) };
      const times = { indexed: [], plain: [], filing: [], filed: 0 };
      const file = async () => {
        const t0 = performance.now();
        times.filed += await logs.indexed.fileWords();
        times.filing.push(performance.now() - t0);
      };
      const peer = 'c'.repeat(64);
      // Ids no earlier call used.
      let n = (window.__searchBenchStored ??= 0);
      window.__searchBenchStored += samples.length * 2 + 20;
      // Lone messages, apart enough that none joins another's transaction.
      for (let round = 0; round < samples.length; round++) {
        for (const kind of round % 2 ? ['indexed', 'plain'] : ['plain', 'indexed']) {
          await new Promise((r) => setTimeout(r, 80));
          const record = {
            id: 'd' + (++n).toString(16).padStart(63, '0'),
            peerPkHex: peer,
            senderPkHex: peer,
            meHex: me,
            text: samples[round],
            createdAt: Math.floor(Date.now() / 1000),
            direction: 'in',
          };
          const t0 = performance.now();
          if (!(await logs[kind].add(record))) throw new Error('not stored');
          times[kind].push(performance.now() - t0);
        }
        if ((round + 1) % FILED === 0) await file();
      }
      await file();
      // The least a filing shares: one message's words filed alone, as after a quiet spell.
      const alone = [];
      for (let i = 0; i < 20; i++) {
        await new Promise((r) => setTimeout(r, 80));
        const record = { id: 'd' + (++n).toString(16).padStart(63, '0'), peerPkHex: peer, senderPkHex: peer, meHex: me, text: samples[i], createdAt: Math.floor(Date.now() / 1000), direction: 'in' };
        await logs.indexed.add(record);
        const t0 = performance.now();
        await logs.indexed.fileWords();
        alone.push(performance.now() - t0);
      }
      times.alone = alone;
      logs.indexed.close();
      logs.plain.close();
      return times;
    },
    { samples },
  );
}

const stack = await startStack();
const browser = await launchBrowser();
try {
  const page = await appPage(browser);
  const me = await seed(page);
  await forgetWords(page, me);
  const built = await within('word build', signIn(page));
  const again = await within('sign-in after the build', signIn(page, { span: Math.min(30000, built.buildMs) }));
  console.log(
    `build: the words of ${built.total} messages an older version stored: ${(built.buildMs / 1000).toFixed(1)} s from its start (goal <= 30 s), ` +
      `${(built.ms / 1000).toFixed(1)} s from the sign-in click, ${built.reports} progress reports; longest main-thread task while it ran: ` +
      `${built.longestInBuild.toFixed(0)} ms (goal <= 50 ms), from the click: ${built.longest.toFixed(0)} ms; reference, a sign-in with the build done, ` +
      `the same span: ${again.longestInBuild.toFixed(0)} ms, from the click: ${again.longest.toFixed(0)} ms`,
  );
  const tasksOver = (r) => r.over.map(([at, ms]) => `${ms} ms at ${at} ms`).join(', ') || 'none';
  console.log(
    `build: tasks over 50 ms (start after the click): ${tasksOver(built)}, the build's first report at ${built.firstReport.toFixed(0)} ms; ` +
      `reference: ${tasksOver(again)}, its first report at ${again.firstReport.toFixed(0)} ms`,
  );
  if (process.env.SEARCH_FRAMES) for (const f of built.frames) console.log(`build: long frame ${f}`);

  await page.waitForSelector('#contactsList .contact');
  const { out, totals } = await searches(page);
  const ref = fmt(out.get);
  for (const [name, times] of Object.entries(out)) {
    if (name === 'get') continue;
    const goal = name.startsWith('three') ? 150 : 100;
    console.log(`search: ${name} (${totals[name]}): ${fmt(times)} (goal <= ${goal} ms); reference, one IndexedDB get: ${ref}`);
  }
  console.log(`search: a word typed into the search field -> its results drawn: ${fmt(await typed(page))}`);

  // Right after the build and the searches, while the database still tidies what the build wrote,
  // and again once it has had a minute alone, as it has for the rest of the user's days.
  const harness = await storeHarness();
  const quartiles = (xs) => [0.25, 0.5, 0.75, 0.9].map((q) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * q)].toFixed(1)).join(' / ');
  for (const when of ['right after the build', 'a minute later']) {
    if (when !== 'right after the build') await page.waitForTimeout(60000);
    const cost = await storeCost(page, harness);
    const diff = median(cost.indexed) - median(cost.plain);
    // Each message with words beside the one without stored next to it: what the database is
    // doing meanwhile weighs on both alike.
    const paired = median(cost.indexed.map((ms, i) => ms - cost.plain[i]));
    const filingMs = cost.filing.reduce((a, b) => a + b, 0);
    const perMessage = filingMs / Math.max(1, cost.filed);
    console.log(
      `store (${when}): a lone message with its words: ${fmt(cost.indexed)}; without words: ${fmt(cost.plain)}; writing its words costs ${diff.toFixed(2)} ms ` +
        `between the medians, ${paired.toFixed(2)} ms as the median of side-by-side pairs; filing them into the word index ${perMessage.toFixed(2)} ms a message ` +
        `(${cost.filed} messages in ${cost.filing.length} filings, ${fmt(cost.filing)}); the words' whole cost ${(Math.max(diff, paired) + perMessage).toFixed(2)} ms a message (goal <= 2 ms)`,
    );
    console.log(`store (${when}): quartiles and 90th percentile (ms): with words ${quartiles(cost.indexed)}; without ${quartiles(cost.plain)}`);
    console.log(`store (${when}): one message's words filed alone, in the background after a quiet spell: ${fmt(cost.alone)}`);
  }
  await page.context().close();
} finally {
  await browser.close();
  await stack.stop();
}
