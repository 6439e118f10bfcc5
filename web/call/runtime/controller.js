// The call runtime: feeds the phase machine (`machine/`) the call signals, the user's gestures,
// the peer links' reports and its own timers; sends the bodies the machine gives and carries
// out its effects through the peer links, the group and upgrade runners and the overlay; and
// publishes the `KestroCall` interface.
import { TICK_MS, SEEN_WRAPS_SIZE } from '../constants.js';
import { createDecoder, newCallId } from '../signals.js';
import { initialState, isStale, step, upgradeAlive } from '../machine/index.js';
import { loadEnded, saveEnded } from '../replay-guard.js';
import { Superseded, createPeerLinks, errorData } from './peer-links.js';
import { createMediaGrant } from '../../shared/media-grant.js';
import { createGroupRunner } from './group-runner.js';
import { createUpgradeRunner } from './upgrade-runner.js';
import { createTimers } from './timers.js';
import { shortNpub } from '../../shared/peer-text.js';

// Without the page's label function a peer is named by the short form of their key.
const defaultLabel = (hex) => (hex ? shortNpub(hex) : null);

// The page's local storage, or null where the page refuses it.
function localStore(win) {
  try {
    return win.localStorage ?? null;
  } catch {
    return null;
  }
}

/**
 * `bridge`: the page's `ostravelle`. `makeOverlay(ctx)` builds the overlay once and returns
 * `{ ui, render, ring: { start, stop }, pickMember }`; it is given `conf()` (the conference as it
 * is now), the public actions and the label function.
 */
export function createController({ bridge, makeOverlay, doc = document, win = window }) {
  const storage = localStore(win);
  let machine = initialState({ ended: loadEnded(storage, Date.now()) });
  // The conference as the machine has it now: read by the runtime and the overlay, published as
  // `KestroCall.state`, written by nobody but the machine.
  const conf = () => machine.conf;
  let labelFor = defaultLabel;
  let listContacts = null; // the hosting page's contacts, for picking a member to add
  let overlay = null;
  let initialised = false;
  const timers = createTimers((input) => run(input));
  let ticker = null; // redraws the call clock once a second while active

  let dialect = null; // the dialect of the upgrade offer being decoded
  const decode = createDecoder({ seenLimit: SEEN_WRAPS_SIZE, onDialect: (d) => (dialect = d) });
  const render = () => overlay?.render();
  const emit = (name, detail) => doc.dispatchEvent(new CustomEvent(`kestro-call-${name}`, { detail }));

  // Sends under way: signing out waits for them (a Hangup must leave before the identity goes).
  const sending = new Set();
  function sendTo(peerHex, msg) {
    const job = send(peerHex, msg);
    sending.add(job);
    job.finally(() => sending.delete(job));
    return job;
  }

  async function send(peerHex, msg) {
    try {
      return await bridge.invoke('sendCallSignal', { peerPkHex: peerHex, body: msg });
    } catch (e) {
      console.warn('call: send failed', e);
      return { ok: false, err: e?.message || String(e) };
    }
  }

  const links = createPeerLinks({
    conf,
    async iceServers() {
      const res = await bridge.invoke('getTurnConfig');
      return res?.ok && Array.isArray(res.iceServers) ? res.iceServers : [];
    },
    // "relay": the user has every call go through the TURN server, so peers never learn their address.
    async transportPolicy() {
      const res = await bridge.invoke('callSettings');
      if (!res?.ok) throw new Error(res?.err || 'call settings unreadable');
      return res.relayOnly ? 'relay' : 'all';
    },
    ui: () => overlay?.ui ?? {},
    render,
    report: (input) => run(input),
    grant: createMediaGrant(win),
  });
  const stillCurrent = (callId) => !isStale(conf(), callId);
  const upgrade = createUpgradeRunner({
    conf,
    links,
    render,
    report: (input) => run(input),
    alive: (callId) => upgradeAlive(machine, callId),
    current: (callId) => stillCurrent(callId) && conf().phase === 'active',
  });
  // Adding members is offered only where the hosting page sets the flag; by default it is unset.
  const flagOn = () => !!win.KESTRO_GROUP_CALLS_ENABLED;
  let group = null;

  // Feeds one input to the machine and carries out its answer. Resolves to the outcome a
  // gesture reports along its chain (the first `result`), once the effects it waits on are done.
  function run(input) {
    const out = step(machine, input, Date.now());
    machine = out.state;
    const waits = [];
    for (const { to, body, then } of out.send) {
      const sent = sendTo(to, body);
      if (then) waits.push(sent.then(() => run(then)));
    }
    let result;
    for (const effect of out.effects) {
      if (effect.type === 'result') result ??= { ...effect, type: undefined };
      else {
        const done = perform(effect);
        if (done) waits.push(done);
      }
    }
    if (result) return Promise.resolve(strip(result));
    if (!waits.length) return Promise.resolve(undefined);
    return Promise.all(waits).then((list) => list.find((r) => r !== undefined));
  }
  const strip = ({ ok, err }) => (ok ? { ok: true } : { ok: false, err });

  function clearTimers() {
    timers.clear();
    clearInterval(ticker);
    ticker = null;
    upgrade.clear();
  }

  // One leg brought up as the machine asked, reported back as Offer or Answer made, or failed.
  async function openLeg({ peer, callId, role, sdp, early }) {
    const current = () => stillCurrent(callId);
    try {
      if (role === 'ring' || role === 'invite-offer') {
        const video = () => role === 'ring' && conf().media === 'video';
        const offer = await links.makeOffer(peer, { video, stillCurrent: current });
        return run({ type: 'offer-made', peer, callId, role, sdp: offer });
      }
      const answer = await links.makeAnswer(peer, { sdp, early, stillCurrent: current });
      return run({ type: 'answer-made', peer, callId, role, sdp: answer });
    } catch (e) {
      const superseded = e instanceof Superseded;
      if (role === 'member' && !superseded && current()) console.warn('call: group offer apply failed', e);
      return run({ type: 'failed', peer, callId, role, error: errorData(e), superseded });
    }
  }

  async function applyAnswer({ peer, callId, sdp }) {
    const error = await links.applyAnswer(peer, sdp);
    if (error) await run({ type: 'answer-failed', peer, callId, error: errorData(error) });
  }

  function perform(effect) {
    switch (effect.type) {
      case 'phase':
        if (effect.phase === 'active' && !ticker) ticker = setInterval(render, TICK_MS);
        render();
        emit('phase', { phase: effect.phase });
        return null;
      case 'render':
        render();
        return null;
      case 'ring-tone':
        if (effect.on) overlay?.ring.start();
        else overlay?.ring.stop();
        return null;
      case 'timer':
        timers.start(effect);
        return null;
      case 'cancel-timer':
        timers.cancel(effect.name, effect.key);
        return null;
      case 'clear-timers':
        clearTimers();
        return null;
      case 'teardown':
        links.tearDownMedia();
        return null;
      case 'remember-ended':
        saveEnded(storage, effect.list);
        return null;
      case 'leg-ended':
        emit('leg-ended', effect.detail);
        return null;
      case 'history':
        emit('history', effect.row);
        return null;
      case 'mute':
        links.applyMute(effect.muted);
        return null;
      case 'camera':
        links.applyCameraOff(effect.off);
        return null;
      case 'flip-camera':
        return links.flipCamera(effect.facingMode).then((ok) => {
          if (!ok) run({ type: 'flip-failed', back: effect.back, callId: effect.callId });
        });
      case 'open-leg':
        return openLeg(effect);
      case 'open-invitation':
        return group.openInvitation(effect);
      case 'add-ice':
        links.addRemoteIce(effect.peer, effect.candidate);
        return null;
      case 'apply-answer':
        return applyAnswer(effect);
      case 'close-leg':
        links.closeLeg(effect.peer);
        return null;
      case 'video-off':
        links.videoOff();
        return null;
      case 'log':
        console.warn(effect.text);
        return null;
      case 'stranger-ring':
        emit('request', { peerPkHex: effect.peer, callId: effect.callId, media: effect.media });
        return null;
      case 'banner':
        upgrade.showBanner(effect.text);
        return null;
      case 'video-stop':
        upgrade.fallBack(effect.banner);
        return null;
      case 'upgrade-ask':
        return upgrade.ask(effect);
      case 'upgrade-apply':
        return upgrade.apply(effect);
      case 'upgrade-accept':
        return upgrade.accept(effect);
      default:
        return null;
    }
  }

  async function refreshSelf() {
    if (conf().selfHex) return;
    try {
      const st = await bridge.invoke('status');
      if (st?.pkHex) run({ type: 'self', hex: st.pkHex });
    } catch {
      // asked again before the next call
    }
  }

  // A decoded signal as the machine takes it: its kind as `type`, an upgrade offer's dialect,
  // and the labels, which travel with it so that the machine never calls back into the page.
  function onSignal(detail) {
    dialect = null;
    const decoded = decode(detail);
    if (!decoded) return;
    const { kind, ...fields } = decoded;
    const input = { type: kind, ...fields, label: labelFor(fields.from) };
    // The bridge says whether the sender is someone the user knows; a stranger's ring never rings.
    if (detail?.known === false) input.stranger = true;
    if (kind === 'upgrade-offer') input.dialect = dialect;
    if (kind === 'join') input.labels = Object.fromEntries(fields.participants.map((k) => [k, labelFor(k)]));
    run(input);
  }

  async function startOutgoing(peerPkHex, peerLabel, media) {
    const peer = String(peerPkHex ?? '').toLowerCase();
    const refused = await run({ type: 'place', peer, label: peerLabel || labelFor(peer), media });
    if (refused) return refused;
    await refreshSelf();
    return (await run({ type: 'placed', callId: newCallId() })) ?? { ok: false, err: 'call ended' };
  }

  async function addParticipant(peerPkHex, peerLabel) {
    if (flagOn() && conf().phase === 'active') await refreshSelf();
    const key = String(peerPkHex ?? '').toLowerCase();
    return run({ type: 'add', peer: key, label: peerLabel || labelFor(key), groupsEnabled: flagOn() });
  }

  async function init(opts = {}) {
    if (initialised) return;
    initialised = true;
    if (typeof opts.labelFor === 'function') {
      const fn = opts.labelFor;
      labelFor = (hex) => {
        try {
          return fn(hex) || defaultLabel(hex);
        } catch {
          return defaultLabel(hex);
        }
      };
    }
    if (typeof opts.contacts === 'function') listContacts = opts.contacts;
    group = createGroupRunner({
      conf,
      links,
      openLeg,
      report: (input) => run(input),
      stillCurrent,
      pending: () => machine.pending,
      labelFor: (hex) => labelFor(hex),
      contacts: listContacts,
      emit,
      pick: () => overlay?.pickMember?.(),
    });
    await refreshSelf();
    overlay = makeOverlay({
      conf,
      actions: { ...api, requestAdd: group.requestAdd },
      labelFor: (hex) => labelFor(hex),
      doc,
      view: {
        upgrade: () => ({ inFlight: machine.upgrade.inFlight, heldSdp: machine.upgrade.heldSdp, banner: upgrade.banner() }),
        flagOn,
        contacts: group.contactsToAdd,
        showBanner: upgrade.showBanner,
      },
    });
    if (typeof bridge.on === 'function') {
      bridge.on('kestro-call-signal', onSignal);
      // Signing in as someone else changes whose key decides crossing rings and who hosts.
      bridge.on('kestro-status-update', (st) => {
        if (st?.pkHex) run({ type: 'self', hex: st.pkHex });
      });
    }
    doc.addEventListener('keydown', (ev) => {
      const { phase, minimized } = conf();
      if (ev.key !== 'Escape' || phase === 'idle' || minimized) return;
      ev.preventDefault();
      minimize();
    });
    const deepLink = () => {
      if (win.location?.hash === '#call') restore();
    };
    win.addEventListener('hashchange', deepLink);
    deepLink();
    render();
  }

  const minimize = () => gesture({ type: 'minimize' });
  const restore = () => gesture({ type: 'restore' });

  const gesture = (input) => {
    run(input);
  };

  const api = {
    init,
    startOutgoing,
    accept: () => run({ type: 'accept' }).then(() => {}),
    decline: () => gesture({ type: 'decline' }),
    hangup: (reason) => gesture({ type: 'end', reason }),
    toggleMute: () => gesture({ type: 'mute', muted: !conf().muted }),
    setMuted: (m) => gesture({ type: 'mute', muted: m }),
    setSpeaker: (on) => gesture({ type: 'speaker', on }),
    toggleCameraOff: () => gesture({ type: 'toggle-camera', capturing: links.capturing() }),
    flipCamera: () => run({ type: 'flip-camera', sending: links.sendingVideo(conf().peerPkHex) }).then(() => {}),
    upgradeToVideo: () => run({ type: 'upgrade' }).then(() => {}),
    acceptUpgrade: () => run({ type: 'accept-upgrade' }).then(() => {}),
    declineUpgrade: async (reason) => {
      await run({ type: 'decline-upgrade', reason });
    },
    minimize,
    restore,
    addParticipant,
    // Ends whatever call there is for an identity that is signing out; resolves once the peers
    // have been told.
    async signOut() {
      const out = run({ type: 'sign-out' });
      await Promise.all([out, ...sending]);
    },
    get state() {
      return conf();
    },
    on: (evt, cb) => doc.addEventListener(`kestro-call-${evt}`, (ev) => cb(ev.detail)),
  };
  return api;
}
