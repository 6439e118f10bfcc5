// The redraw hub. Actions say which parts of the state they changed (`changed`); each view
// subscribes once, at start-up, to the parts it draws from, and draws when any of them changed.
// Changes made within one task are drawn in one pass at its end (a microtask), each view once.
// Changes from a stream of events use `changedSoon`, which gathers them until the next animation
// frame, so a burst of events draws once, and a long stream a few times a second. A view
// subscribed with `everyPass` draws in every pass, whatever changed: for a view drawn from state
// that many actions change (the unread total), which none of them then has to name.

// The parts of the state views draw from, by what an action says it changed.
export const TOPICS = new Set([
  'ready', // the app screen entered or left (`ready`)
  'contacts', // the contact list
  'profiles', // peers' own profiles
  'search', // what the search field found (`nameLookup`, `phoneLookupMatches`) or the text typed
  'indexing', // how far the word index of older messages has got (`messageSearch.indexing`)
  'threads', // the conversations: which there are, their newest records and the loaded ones
  'messages', // the loaded messages of a conversation only (a page read, a send pending or failed)
  'read', // the read marks (`readState`) and the unread counts they set
  'selected', // which conversation is open
  'requests', // which conversations are message requests
  'rooms', // the groups, their members and names
  'calls', // the call history rows
  'reply', // the message the composer answers
  'folders', // the folders, which chat is filed where, and the folder shown
  'files', // uploads under way and opened files
  'timers', // disappearing-message timers
  'storage', // whether the bridge's storage refuses writes
  'peerDialog', // the peer whose dialog is open
  'roomDialog', // the group whose dialog is open
]);

const views = []; // {draw, topics: Set, everyPass}, in the order they subscribed
const wanted = new Set(); // topics changed since the last pass
const frameDraws = new Set(); // draws asked for the next frame by their own view
let all = false; // everything changed (a session ended)
let passQueued = false;
let frameQueued = false;

function known(topic) {
  if (!TOPICS.has(topic)) throw new Error(`no such state topic: ${topic}`);
  return topic;
}

/**
 * Subscribes `draw` to the state `topics` it draws from (one name or a list); with `everyPass`
 * it draws in every pass instead. Views draw in the order they subscribed, within a pass.
 */
export function subscribe(topics, draw, { everyPass = false } = {}) {
  views.push({ draw, topics: new Set([topics].flat().map(known)), everyPass });
}

function pass() {
  passQueued = false;
  const changedAll = all;
  const topics = new Set(wanted);
  const asked = new Set(frameDraws);
  all = false;
  wanted.clear();
  frameDraws.clear();
  for (const { draw, topics: drawn, everyPass } of views) {
    if (!changedAll && !everyPass && !asked.has(draw) && ![...drawn].some((t) => topics.has(t))) continue;
    try {
      draw();
    } catch (e) {
      console.error(e);
    }
  }
}

function want(topics) {
  if (!topics.length) all = true;
  for (const topic of topics) wanted.add(known(topic));
}

function queuePass() {
  if (passQueued) return;
  passQueued = true;
  queueMicrotask(pass);
}

// Says that the named parts of the state changed (every part when none is named): their views
// draw at the end of this task.
export function changed(...topics) {
  want(topics);
  queuePass();
}

// A stream of events draws at most this often: a catch-up brings hundreds of messages a second,
// and drawing each frame would leave the page no time to take them in.
export const STREAM_INTERVAL_MS = 200;
let lastStreamPass = -Infinity;

// A hidden document gets no frames; a timer runs `go` then instead.
function atFrame(go) {
  if (globalThis.document?.visibilityState === 'visible' && typeof requestAnimationFrame === 'function') requestAnimationFrame(go);
  else setTimeout(go, 0);
}

// Says that the named parts changed, from a stream of events: their views draw at the next
// animation frame, or, while a stream of events goes on, once STREAM_INTERVAL_MS has passed since
// its last pass. A hidden document gets no frames; a timer draws then instead.
export function changedSoon(...topics) {
  want(topics);
  if (frameQueued || passQueued) return;
  frameQueued = true;
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    frameQueued = false;
    lastStreamPass = performance.now();
    if (all || wanted.size || frameDraws.size) pass();
  };
  const wait = lastStreamPass + STREAM_INTERVAL_MS - performance.now();
  const frame = () => {
    if (globalThis.document?.visibilityState === 'visible' && typeof requestAnimationFrame === 'function') {
      requestAnimationFrame(once);
    }
    setTimeout(once, 100);
  };
  if (wait > 0) setTimeout(frame, wait);
  else frame();
}

// A view that spreads one large drawing over several frames asks for its own next draw here: it
// draws (in a pass, in its place among the views) at the next animation frame, whatever the pace
// of a stream.
export function drawNextFrame(draw) {
  atFrame(() => {
    frameDraws.add(draw);
    queuePass();
  });
}
