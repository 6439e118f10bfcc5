// The call overlay and the call pill: built once, then redrawn from the conference state on every
// change and once a second while a call is active. Peer text goes in as text only.
import { isGroup, isHost } from '../machine/draft.js';
import { icons } from './icons.js';
import { addStyles } from './styles.js';
import { createRingTone } from './ring-tone.js';
import { renderTiles } from './tiles.js';
import { createPicker } from './picker.js';
import { MAX_ROSTER } from '../constants.js';
import { initials, shortNpub } from '../../shared/peer-text.js';
import { callClock, displayName, pillText, shownAsGroup, statusText } from './format.js';

function el(doc, tag, cls, attrs = {}) {
  const node = doc.createElement(tag);
  if (cls) node.className = cls;
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, v);
  return node;
}

function button(doc, { label, icon, tone, onClick, disabled }) {
  const b = el(doc, 'button', `hc-btn${tone ? ` hc-${tone}` : ''}`, { type: 'button', title: label, 'aria-label': label });
  b.innerHTML = icons[icon];
  if (disabled) b.disabled = true;
  else b.addEventListener('click', onClick);
  return b;
}

const ADD_ERRORS = { full: 'Call is full', 'already in call': 'Already in the call', 'not in a call': 'Not in a call' };

/**
 * `conf()`: the conference as it is now (read only). `view`: what the overlay reads beside it:
 * `upgrade()` (inFlight, heldSdp, banner), `flagOn()` (the page's group flag) and `contacts()` (people to add, or null when the
 * page gives none).
 */
export function createOverlay({ conf, actions, labelFor, doc = document, view = {} }) {
  const upgradeView = view.upgrade ?? (() => ({ inFlight: false, heldSdp: null, banner: null }));
  const flagOn = view.flagOn ?? (() => false);
  addStyles(doc);
  const root = el(doc, 'div', '', { id: 'kestro-call-ui' });
  const overlay = el(doc, 'div', 'hc-overlay', { role: 'dialog', 'aria-label': 'Call' });
  const remoteVideo = el(doc, 'video', 'hc-remote-video', { playsinline: '' });
  remoteVideo.autoplay = true;
  const card = el(doc, 'div', 'hc-card');
  const avatar = el(doc, 'div', 'hc-avatar');
  const name = el(doc, 'div', 'hc-name');
  const status = el(doc, 'div', 'hc-status');
  card.append(avatar, name, status);
  const tiles = el(doc, 'div', 'hc-tiles');
  const localVideo = el(doc, 'video', 'hc-local-video', { playsinline: '' });
  localVideo.autoplay = true;
  localVideo.muted = true;
  const controls = el(doc, 'div', 'hc-controls');
  const vstatus = el(doc, 'div', 'hc-vstatus');
  const minBtn = el(doc, 'button', 'hc-min', { type: 'button', title: 'Minimise', 'aria-label': 'Minimise' });
  minBtn.innerHTML = icons.dash;
  minBtn.addEventListener('click', () => actions.minimize());
  const banner = el(doc, 'div', 'hc-upgrade-banner', { role: 'status' });
  const modal = el(doc, 'div', 'hc-upgrade-modal', { role: 'dialog', 'aria-label': 'Video request' });
  const modalCard = el(doc, 'div', 'hc-upgrade-card');
  const modalTitle = el(doc, 'div', 'hc-upgrade-title');
  const modalText = el(doc, 'div', 'hc-upgrade-text');
  modalText.textContent = 'The call stays on audio if you decline.';
  const modalButtons = el(doc, 'div', 'hc-upgrade-buttons');
  for (const [label, cls, act] of [
    ['Decline', 'hc-text-btn hc-danger', () => actions.declineUpgrade('declined')],
    ['Accept', 'hc-text-btn hc-go', () => actions.acceptUpgrade()],
  ]) {
    const b = el(doc, 'button', cls, { type: 'button' });
    b.textContent = label;
    b.addEventListener('click', act);
    modalButtons.appendChild(b);
  }
  modalCard.append(modalTitle, modalText, modalButtons);
  modal.appendChild(modalCard);
  overlay.append(remoteVideo, card, tiles, localVideo, controls, vstatus, minBtn, banner, modal);
  const picker = view.contacts
    ? createPicker({
        doc,
        parent: overlay,
        contacts: view.contacts,
        add: (pk, label) => actions.addParticipant(pk, label),
        onError: (err) => view.showBanner?.(ADD_ERRORS[err] ?? `Couldn't add · ${err ?? 'unknown error'}`),
      })
    : null;

  const pill = el(doc, 'div', 'hc-pill', { role: 'button', tabindex: '0' });
  const pillIcon = el(doc, 'span', 'hc-pill-icon');
  pillIcon.innerHTML = icons.phoneSmall;
  const pillTextEl = el(doc, 'span', 'hc-pill-text');
  const pillEnd = el(doc, 'button', 'hc-pill-end', { type: 'button', title: 'End', 'aria-label': 'End' });
  pillEnd.innerHTML = icons.cross;
  pillEnd.addEventListener('click', (ev) => {
    ev.stopPropagation();
    actions.hangup();
  });
  pill.append(pillIcon, pillTextEl, pillEnd);
  pill.addEventListener('click', () => actions.restore());

  const remoteAudio = el(doc, 'audio', 'hc-remote', { playsinline: '' });
  remoteAudio.autoplay = true;
  root.append(overlay, pill, remoteAudio);
  doc.body.appendChild(root);

  const ring = createRingTone(doc.defaultView ?? globalThis);

  function controlsFor(state, up) {
    const phase = state.phase;
    if (phase === 'ringing-in') {
      return [
        { label: 'Decline', icon: 'hangup', tone: 'danger', onClick: () => actions.decline() },
        { label: 'Accept', icon: 'handset', tone: 'go', onClick: () => actions.accept() },
      ];
    }
    if (phase === 'ended') return [];
    const group = shownAsGroup(state);
    const list = [
      state.muted
        ? { label: 'Unmute', icon: 'micOff', tone: 'warn', onClick: () => actions.toggleMute() }
        : { label: 'Mute', icon: 'mic', onClick: () => actions.toggleMute() },
      {
        label: group && phase === 'active' ? 'Leave' : 'End',
        icon: 'hangup',
        tone: 'danger',
        onClick: () => actions.hangup(),
      },
    ];
    const speaker = state.speaker
      ? { label: 'Earpiece', icon: 'speaker', tone: 'accent', onClick: () => actions.setSpeaker(false) }
      : { label: 'Speaker', icon: 'speakerOff', onClick: () => actions.setSpeaker(true) };
    // The host may add members where the page allows it, from a two-party call as from a group.
    const add =
      isHost(state) && phase === 'active' && flagOn()
        ? state.participants.size + 1 >= MAX_ROSTER
          ? { label: 'Call is full', icon: 'addPerson', disabled: true }
          : { label: 'Add participant', icon: 'addPerson', tone: 'accent', onClick: () => actions.requestAdd() }
        : null;
    if (group) {
      if (add) list.push(add);
      list.push(speaker);
    } else if (state.media === 'video') {
      list.push(
        state.videoOff
          ? { label: 'Camera on', icon: 'cameraOff', tone: 'warn', onClick: () => actions.toggleCameraOff() }
          : { label: 'Camera off', icon: 'camera', onClick: () => actions.toggleCameraOff() },
        { label: 'Flip camera', icon: 'flip', onClick: () => actions.flipCamera() },
      );
      if (add) list.push(add);
    } else {
      list.push(speaker);
      if (phase === 'active') {
        list.push(
          up.inFlight
            ? { label: 'Requesting video…', icon: 'video', disabled: true }
            : { label: 'Turn on video', icon: 'video', tone: 'accent', onClick: () => actions.upgradeToVideo() },
        );
      }
      if (add) list.push(add);
    }
    return list;
  }

  let lastControls = '';
  function render() {
    const state = conf();
    const up = upgradeView();
    const phase = state.phase;
    if (phase === 'idle') {
      overlay.hidden = true;
      pill.hidden = true;
      lastControls = '';
      controls.replaceChildren();
      tiles.replaceChildren();
      picker?.close();
      return;
    }
    const now = Date.now();
    const who = displayName(state);
    name.textContent = who;
    avatar.textContent = initials((state.peerLabel || state.peerPkHex) ? who : '');
    status.textContent = statusText(state, labelFor, now);

    const group = shownAsGroup(state);
    const specs = controlsFor(state, up);
    // Rebuilt only when they change, so a press is not lost to the once-a-second redraw.
    const key = specs.map((s) => `${s.label}:${s.disabled ? 1 : 0}`).join('|');
    if (key !== lastControls) {
      lastControls = key;
      controls.replaceChildren(...specs.map((s) => button(doc, s)));
    }

    const videoLayout = state.media === 'video' && !group;
    const remoteShown = videoLayout && state.remoteHasVideo && phase === 'active';
    remoteVideo.hidden = !remoteShown;
    card.hidden = group || remoteShown;
    tiles.hidden = !group;
    if (group) renderTiles(doc, tiles, state, labelFor);
    if (phase !== 'active') picker?.close();

    const modalShown = up.heldSdp !== null && phase === 'active' && state.media === 'audio' && !isGroup(state);
    modal.hidden = !modalShown;
    if (modalShown) {
      const asker = state.peerLabel || (state.peerPkHex ? shortNpub(state.peerPkHex) : 'This contact');
      modalTitle.textContent = `${asker} wants to turn on video`;
    }
    banner.hidden = !up.banner;
    banner.textContent = up.banner ?? '';
    vstatus.hidden = !remoteShown;
    if (remoteShown) vstatus.textContent = `${who} · ${callClock(state, now)}`;
    localVideo.hidden = !(videoLayout && !state.videoOff && phase !== 'ended' && phase !== 'ringing-in');

    overlay.hidden = state.minimized;
    pill.hidden = !state.minimized;
    if (state.minimized) pillTextEl.textContent = pillText(state, now);
  }

  return {
    ui: { root, remoteAudio, remoteVideo, localVideo },
    render,
    ring,
    isGroup: () => isGroup(conf()),
    pickMember: () => picker?.open(),
  };
}
