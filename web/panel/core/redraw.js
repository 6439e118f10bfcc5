// The redraw hub. Views register a draw function once at start-up; actions ask for the views
// whose state they changed. Requests made within one task are drawn in one pass at its end (a
// microtask), each view once. Requests from a stream of events use `redrawSoon`, which gathers
// them until the next animation frame, so a burst of events draws once, and a long stream a few
// times a second. A view registered with `everyPass` draws in every pass, whatever was asked for:
// for a view drawn from state that many actions change (the unread total), which none of them
// then has to name.
const views = new Map(); // name -> draw()
const everyPass = new Set(); // names of the views that draw in every pass
const wanted = new Set();
let passQueued = false;
let frameQueued = false;

export function registerView(name, draw, { everyPass: always = false } = {}) {
  views.set(name, draw);
  if (always) everyPass.add(name);
  else everyPass.delete(name);
}

function pass() {
  passQueued = false;
  const names = new Set(wanted);
  wanted.clear();
  // Views draw in the order they were registered, whatever order they were asked for in.
  for (const [name, draw] of views) {
    if (!names.has(name) && !everyPass.has(name)) continue;
    try {
      draw();
    } catch (e) {
      console.error(e);
    }
  }
}

function want(names) {
  for (const name of names.length ? names : views.keys()) wanted.add(name);
}

// Asks for a redraw of the named views (all registered views when none is named) at the end of
// this task.
export function redraw(...names) {
  want(names);
  if (passQueued) return;
  passQueued = true;
  queueMicrotask(pass);
}

// A stream of events draws at most this often: a catch-up brings hundreds of messages a second,
// and drawing each frame would leave the page no time to take them in.
export const STREAM_INTERVAL_MS = 200;
let lastStreamPass = -Infinity;

// Asks for a redraw at the next animation frame, or, while a stream of events goes on, once
// STREAM_INTERVAL_MS has passed since its last one. A hidden document gets no frames; a timer
// draws then instead.
export function redrawSoon(...names) {
  want(names);
  if (frameQueued || passQueued) return;
  frameQueued = true;
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    frameQueued = false;
    lastStreamPass = performance.now();
    if (wanted.size) pass();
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

// Asks for a redraw of the named views at the next animation frame, whatever the pace of a stream:
// for a view that spreads one large drawing over several frames. A hidden document gets no frames;
// a timer draws then instead.
export function redrawNextFrame(...names) {
  const go = () => redraw(...names);
  if (globalThis.document?.visibilityState === 'visible' && typeof requestAnimationFrame === 'function') requestAnimationFrame(go);
  else setTimeout(go, 0);
}
