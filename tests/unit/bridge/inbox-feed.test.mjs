// The inbox catch-up's decisions, frame by frame: when to ask for an older page, with which bound,
// when the catch-up is complete, and when its time may be recorded (only once every message
// received is stored).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { FOLLOW_WAIT_MS, createInboxFeed } from '../../../web/bridge/relays/inbox-feed.js';

const NOW = 2_000_000_000;
const WEEK = 604800;
const TWO_DAYS = 172800;
const PK = 'd'.repeat(64);
const URL = 'ws://relay.test';

// A relay stating five subscriptions leaves room for one catch-up page at a time: the tables below
// follow one page after another; `limits: null` (no stated limit) has pages side by side.
const ONE_PAGE = { maxSubscriptions: 5 };

// A relay's link as the feed sees it (link.js): what the feed sends is recorded as it would go out,
// and a frame from the relay reaches the handlers of the subscription it names.
function fakeLink(url, limits, sent) {
  const subscriptions = new Map();
  const out = (frame) => sent.push(JSON.parse(JSON.stringify(frame)));
  return {
    url,
    limits,
    send: out,
    subscribe(id, filter, handlers) {
      subscriptions.set(id, handlers);
      out(['REQ', id, filter]);
    },
    deliver([type, id, body]) {
      const handlers = subscriptions.get(id);
      if (type === 'EVENT') handlers?.event(body);
      else if (type === 'EOSE') handlers?.eose();
      else if (type === 'CLOSED') handlers?.closed(body);
    },
  };
}

function harness({ allStored = true, lastCatchUp, settle = async () => allStored, limits = ONE_PAGE } = {}) {
  const sent = [];
  const marks = [];
  const feed = createInboxFeed({
    session: { identity: { pkHex: PK } },
    now: () => NOW,
    settle,
    lastCatchUp: (pk, url) => (url === URL ? lastCatchUp : undefined),
    onCaughtUp: (pk, url, at) => marks.push([pk, url, at]),
  });
  const record = fakeLink(URL, limits, sent);
  return { feed, record, sent, marks };
}

const ev = (id, at) => ['EVENT', null, { id, kind: 1059, created_at: at }];
// A stored answer on the subscription that is current at that point.
const page = (sub, events) => [...events.map(([id, at]) => ['EVENT', sub, { id, kind: 1059, created_at: at }]), ['EOSE', sub]];
const SUB = 'kestro-inbox';
const PAGE = 'kestro-inbox-page';
const since = NOW - WEEK;
const filter = (extra = {}) => ({ kinds: [1059], '#p': [PK], since, ...extra });

const cases = [
  ['nothing stored: one request, then the catch-up time', {}, [page(SUB, [])], [['REQ', SUB, filter()]], true],
  [
    'pages back while new wraps come, bounded by the oldest received',
    {},
    [page(SUB, [['a', NOW - 10], ['b', NOW - 100]]), page(PAGE, [['c', NOW - 300]]), page(PAGE, [])],
    [
      ['REQ', SUB, filter()],
      ['REQ', PAGE, filter({ until: NOW - 100 })],
      ['CLOSE', PAGE],
      ['REQ', PAGE, filter({ until: NOW - 300 })],
      ['CLOSE', PAGE],
    ],
    true,
  ],
  [
    'a page of repeats only ends the catch-up',
    {},
    [page(SUB, [['a', NOW - 10]]), page(PAGE, [['a', NOW - 10]])],
    [['REQ', SUB, filter()], ['REQ', PAGE, filter({ until: NOW - 10 })], ['CLOSE', PAGE]],
    true,
  ],
  [
    'a page whose oldest time did not move steps one second past the bound',
    {},
    [page(SUB, [['a', NOW - 50]]), page(PAGE, [['b', NOW - 50]]), page(PAGE, [])],
    [['REQ', SUB, filter()], ['REQ', PAGE, filter({ until: NOW - 50 })], ['CLOSE', PAGE], ['REQ', PAGE, filter({ until: NOW - 51 })], ['CLOSE', PAGE]],
    true,
  ],
  [
    'a page reaching below the look-back completes it',
    {},
    [page(SUB, [['a', since - 5]])],
    [['REQ', SUB, filter()]],
    true,
  ],
  [
    'a relay that refuses paging leaves the catch-up incomplete',
    {},
    [page(SUB, [['a', NOW - 10]]), [['CLOSED', PAGE, 'no']]],
    [['REQ', SUB, filter()], ['REQ', PAGE, filter({ until: NOW - 10 })]],
    false,
  ],
  ['messages held in memory (storage refusing) keep the time unrecorded', { allStored: false }, [page(SUB, [])], [['REQ', SUB, filter()]], false],
  [
    'after a long absence the look-back reaches the last catch-up minus the back-dating range',
    { lastCatchUp: NOW - 10 * 86400 },
    [page(SUB, [])],
    [['REQ', SUB, { kinds: [1059], '#p': [PK], since: NOW - 10 * 86400 - TWO_DAYS }]],
    true,
  ],
];

describe('inbox catch-up decisions', () => {
  for (const [what, opts, answers, wantSent, recorded] of cases) {
    test(what, async () => {
      const { feed, record, sent, marks } = harness(opts);
      feed.opened(record);
      for (const frames of answers) for (const f of frames) record.deliver(f);
      await new Promise((r) => setTimeout(r, 0));
      assert.deepEqual(sent, wantSent);
      assert.deepEqual(marks, recorded ? [[PK, URL, NOW]] : []);
    });
  }

  test('frames of other subscriptions are ignored', async () => {
    const { feed, record, sent, marks } = harness();
    feed.opened(record);
    for (const f of [ev('x', NOW), ['EOSE', 'other'], ['EOSE', PAGE]]) record.deliver(f);
    await new Promise((r) => setTimeout(r, 0));
    assert.deepEqual(sent, [['REQ', SUB, filter()]]);
    assert.deepEqual(marks, []);
  });
});

describe('catch-up pages side by side (a relay stating no limit)', () => {
  const P2 = `${PAGE}-2`;
  const P3 = `${PAGE}-3`;
  // The first answer covers the last 100 s with wraps; below it, pages 100 s wide are asked for
  // beside one for the rest, the newest first.
  const spread = [
    ['REQ', SUB, filter()],
    ['REQ', PAGE, filter({ since: NOW - 199, until: NOW - 100 })],
    ['REQ', P2, filter({ since: NOW - 299, until: NOW - 200 })],
    ['REQ', P3, filter({ until: NOW - 300 })],
  ];
  const first = page(SUB, [['a', NOW - 10], ['b', NOW - 100]]);
  // [what, answers, requests sent after the spread, catch-up time recorded]
  const cases = [
    ['a full first page spreads the rest over three pages', [first], [], false],
    [
      'each range pages down alone, a free slot taking the next range; all covered completes the catch-up',
      [first, page(PAGE, []), page(P2, [['c', NOW - 250]]), page(P3, [['d', since - 5]]), page(PAGE, [])],
      [['CLOSE', PAGE], ['CLOSE', P2], ['REQ', PAGE, filter({ since: NOW - 299, until: NOW - 250 })], ['CLOSE', P3], ['CLOSE', PAGE]],
      true,
    ],
    [
      'a full page with slots free is cut again from its top, a piece as wide as it covered',
      [first, page(PAGE, []), page(P2, []), page(P3, [['e', NOW - 1000]])],
      [
        ['CLOSE', PAGE],
        ['CLOSE', P2],
        ['CLOSE', P3],
        ['REQ', PAGE, filter({ since: NOW - 1699, until: NOW - 1000 })],
        ['REQ', P2, filter({ since: NOW - 2399, until: NOW - 1700 })],
        ['REQ', P3, filter({ until: NOW - 2400 })],
      ],
      false,
    ],
    [
      'a refused page ends the others and leaves the catch-up incomplete',
      [first, [['CLOSED', P2, 'rate-limited: slow down']], page(PAGE, [])],
      [['CLOSE', PAGE], ['CLOSE', P3]],
      false,
    ],
  ];
  for (const [what, answers, after, recorded] of cases) {
    test(what, async () => {
      const { feed, record, sent, marks } = harness({ limits: null });
      feed.opened(record);
      for (const frames of answers) for (const f of frames) record.deliver(f);
      await new Promise((r) => setTimeout(r, 0));
      assert.deepEqual(sent, [...spread, ...after]);
      assert.deepEqual(marks, recorded ? [[PK, URL, NOW]] : []);
    });
  }

  test('refused wraps are asked for by id once every range is read', async () => {
    const { feed, record, sent, marks } = pressured({ refuse: ['b'], limits: null });
    feed.opened(record);
    for (const frames of [first, page(PAGE, []), page(P2, [])]) for (const f of frames) record.deliver(f);
    assert.equal(sent.filter((f) => f[2]?.ids).length, 0, 'not while a range is still read');
    for (const frames of [page(P3, []), page(PAGE, [['b', NOW - 100]])]) for (const f of frames) record.deliver(f);
    await new Promise((r) => setTimeout(r, 0));
    assert.deepEqual(sent.slice(spread.length), [['CLOSE', PAGE], ['CLOSE', P2], ['CLOSE', P3], ['REQ', PAGE, { ids: ['b'], kinds: [1059], '#p': [PK] }], ['CLOSE', PAGE]]);
    assert.deepEqual(marks, [[PK, URL, NOW]]);
  });
});

// The feed with an unwrap path that refuses the given ids the first time they come (no room), and
// that has room for the next page only when told.
function pressured({ refuse = [], full = false, limits } = {}) {
  const h = harness({ limits });
  const left = new Map();
  for (const id of refuse) left.set(id, (left.get(id) ?? 0) + 1);
  const take = (id) => {
    const n = left.get(id) ?? 0;
    if (n) left.set(id, n - 1);
    return n === 0;
  };
  let release = null;
  const feed = createInboxFeed({
    session: { identity: { pkHex: PK } },
    now: () => NOW,
    settle: async () => true,
    lastCatchUp: () => undefined,
    onCaughtUp: (pk, url, at) => h.marks.push([pk, url, at]),
    taken: (ev) => take(ev.id),
    untilRoom: () => (full ? new Promise((resolve) => (release = resolve)) : null),
  });
  return { ...h, feed, room: () => ((full = false), release?.()) };
}

describe('inbox catch-up under back-pressure', () => {
  // [what, refused ids, answers, requests sent, catch-up time recorded]
  const byIds = (ids) => ({ ids, kinds: [1059], '#p': [PK] });
  const cases = [
    [
      'a refused wrap is asked for again by its id, then the catch-up completes',
      ['b'],
      [page(SUB, [['a', NOW - 10], ['b', NOW - 100], ['c', since - 5]]), page(PAGE, [['b', NOW - 100]])],
      [['REQ', SUB, filter()], ['REQ', PAGE, byIds(['b'])], ['CLOSE', PAGE]],
      true,
    ],
    [
      'paging back finishes first, then the refused ids are asked for',
      ['a', 'c'],
      [page(SUB, [['a', NOW - 10], ['b', NOW - 100], ['c', NOW - 300]]), page(PAGE, [['d', since - 1]]), page(PAGE, [['a', NOW - 10], ['c', NOW - 300]])],
      [
        ['REQ', SUB, filter()],
        ['REQ', PAGE, filter({ until: NOW - 300 })],
        ['CLOSE', PAGE],
        ['REQ', PAGE, byIds(['a', 'c'])],
        ['CLOSE', PAGE],
      ],
      true,
    ],
    [
      // Wraps taken up and refused share the same times: a request by time would bring the ones
      // taken up first and could end before it reached the refused ones.
      'refused wraps among many taken up at the same times are each asked for by id',
      ['r1', 'r2'],
      [page(SUB, [['t1', NOW - 50], ['r1', NOW - 50], ['t2', NOW - 50], ['r2', NOW - 50], ['c', since - 5]]), page(PAGE, [['r1', NOW - 50], ['r2', NOW - 50]])],
      [['REQ', SUB, filter()], ['REQ', PAGE, byIds(['r1', 'r2'])], ['CLOSE', PAGE]],
      true,
    ],
    [
      'refused again: asked for a third time, the time unrecorded meanwhile',
      ['b', 'b'],
      [page(SUB, [['b', NOW - 100], ['c', since - 5]]), page(PAGE, [['b', NOW - 100]])],
      [['REQ', SUB, filter()], ['REQ', PAGE, byIds(['b'])], ['CLOSE', PAGE], ['REQ', PAGE, byIds(['b'])]],
      false,
    ],
    [
      'a live wrap refused after the catch-up is asked for again, the time recorded once',
      ['z'],
      [page(SUB, []), [['EVENT', SUB, { id: 'z', kind: 1059, created_at: NOW - 5000 }]], page(PAGE, [['z', NOW - 5000]])],
      [['REQ', SUB, filter()], ['REQ', PAGE, byIds(['z'])], ['CLOSE', PAGE]],
      true,
    ],
  ];
  for (const [what, refuse, answers, wantSent, recorded] of cases) {
    test(what, async () => {
      const { feed, record, sent, marks } = pressured({ refuse });
      feed.opened(record);
      for (const frames of answers) for (const f of frames) record.deliver(f);
      await new Promise((r) => setTimeout(r, 0));
      assert.deepEqual(sent, wantSent);
      assert.deepEqual(marks, recorded ? [[PK, URL, NOW]] : []);
    });
  }

  test('the next page waits for room in the unwrap path', async () => {
    const { feed, record, sent, room } = pressured({ full: true });
    feed.opened(record);
    for (const f of page(SUB, [['a', NOW - 10]])) record.deliver(f);
    await new Promise((r) => setTimeout(r, 0));
    assert.deepEqual(sent, [['REQ', SUB, filter()]]);
    room();
    await new Promise((r) => setTimeout(r, 0));
    assert.deepEqual(sent, [['REQ', SUB, filter()], ['REQ', PAGE, filter({ until: NOW - 10 })]]);
  });

  test('a flood of refused ids is asked for in bounded batches, each once', async () => {
    const ids = Array.from({ length: 450 }, (_, i) => `w${i}`);
    const { feed, record, sent, marks } = pressured({ refuse: ids });
    feed.opened(record);
    for (const f of page(SUB, [...ids.map((id) => [id, NOW - 1]), ['c', since - 5]])) record.deliver(f);
    for (let i = 0; i < 3; i++) {
      const asked = sent.at(-1)[2].ids;
      for (const f of page(PAGE, asked.map((id) => [id, NOW - 1]))) record.deliver(f);
    }
    await new Promise((r) => setTimeout(r, 0));
    const batches = sent.filter((f) => f[0] === 'REQ' && f[2].ids).map((f) => f[2].ids);
    assert.deepEqual(batches.map((b) => b.length), [200, 200, 50]);
    assert.deepEqual(batches.flat().sort(), [...ids].sort());
    assert.deepEqual(marks, [[PK, URL, NOW]]);
  });
});

describe('one relay catches up first', () => {
  function twoRelays(opts) {
    const h = harness(opts);
    const sent = [];
    const second = { ...fakeLink('ws://second.test', ONE_PAGE, sent), sent };
    return { ...h, second };
  }

  test("the second relay's inbox goes out once the first relay's catch-up is complete and opened", async () => {
    let opened;
    const settle = () => new Promise((resolve) => (opened = () => resolve(true)));
    const { feed, record, sent, second } = twoRelays({ settle });
    feed.opened(record);
    feed.opened(second);
    assert.deepEqual(second.sent, [], 'waiting for the first');
    for (const f of page(SUB, [['a', NOW - 10]])) record.deliver(f);
    assert.deepEqual(second.sent, []);
    for (const f of page(PAGE, [])) record.deliver(f);
    await new Promise((r) => setTimeout(r, 0));
    assert.deepEqual(second.sent, [], 'complete, but its wraps are still being opened');
    opened();
    await new Promise((r) => setTimeout(r, 0));
    assert.deepEqual(second.sent, [['REQ', SUB, filter()]]);
    assert.equal(sent.length, 3);
  });

  // [what, what happens to the first relay]
  const cases = [
    ['the first relay drops: the second starts at once', (feed, record) => feed.closed(record)],
    ['the first relay ends the inbox: the second starts at once', (feed, record) => record.deliver(['CLOSED', SUB, 'error: shutting down'])],
  ];
  for (const [what, happen] of cases) {
    test(what, () => {
      const { feed, record, second } = twoRelays();
      feed.opened(record);
      feed.opened(second);
      happen(feed, record);
      assert.deepEqual(second.sent, [['REQ', SUB, filter()]]);
    });
  }

  test('a first catch-up that takes long holds the others back a few seconds only', (t) => {
    t.mock.timers.enable({ apis: ['setTimeout'] });
    const { feed, record, second } = twoRelays();
    feed.opened(record);
    feed.opened(second);
    t.mock.timers.tick(FOLLOW_WAIT_MS - 1);
    assert.deepEqual(second.sent, []);
    t.mock.timers.tick(1);
    assert.deepEqual(second.sent, [['REQ', SUB, filter()]]);
    // Its answers then count for it alone; the first relay's completion starts nothing more.
    for (const f of page(SUB, [])) record.deliver(f);
    assert.equal(second.sent.length, 1);
  });
});
