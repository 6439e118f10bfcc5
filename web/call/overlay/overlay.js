// The call overlay and the call pill: built once, then redrawn from the conference state on every
// change and once a second while a call is active. Peer text goes in as text only.
import { isGroup, isHost } from '../state.js';
import { icons } from './icons.js';
import { addStyles } from './styles.js';
import { createRingTone } from './ring-tone.js';
import { callClock, displayName, initials, pillText, shownAsGroup, statusText } from './format.js';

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

export function createOverlay({ state, actions, labelFor, doc = document }) {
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
  overlay.append(remoteVideo, card, tiles, localVideo, controls, vstatus, minBtn);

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

  function controlsFor() {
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
    if (group) {
      if (isHost(state) && phase === 'active' && globalThis.KESTRO_GROUP_CALLS_ENABLED) {
        list.push(
          state.participants.size + 1 >= 5
            ? { label: 'Call is full', icon: 'addPerson', disabled: true }
            : { label: 'Add participant', icon: 'addPerson', tone: 'accent', onClick: () => actions.requestAdd() },
        );
      }
      list.push(speaker);
    } else if (state.media === 'video') {
      list.push(
        state.videoOff
          ? { label: 'Camera on', icon: 'cameraOff', tone: 'warn', onClick: () => actions.toggleCameraOff() }
          : { label: 'Camera off', icon: 'camera', onClick: () => actions.toggleCameraOff() },
        { label: 'Flip camera', icon: 'flip', onClick: () => actions.flipCamera() },
      );
    } else {
      list.push(speaker);
    }
    return list;
  }

  let lastControls = '';
  function render() {
    const phase = state.phase;
    if (phase === 'idle') {
      overlay.hidden = true;
      pill.hidden = true;
      lastControls = '';
      controls.replaceChildren();
      return;
    }
    const now = Date.now();
    const who = displayName(state);
    name.textContent = who;
    avatar.textContent = initials(state.peerLabel || state.peerPkHex || '');
    status.textContent = statusText(state, labelFor, now);

    const group = shownAsGroup(state);
    const specs = controlsFor();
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
    vstatus.hidden = !remoteShown;
    if (remoteShown) vstatus.textContent = `${who} · ${callClock(state, now)}`;
    localVideo.hidden = !(videoLayout && !state.videoOff && phase !== 'ended' && phase !== 'ringing-in');

    overlay.hidden = state.minimized;
    pill.hidden = !state.minimized;
    if (state.minimized) pillTextEl.textContent = pillText(state, now);
  }

  return { ui: { root, remoteAudio, remoteVideo, localVideo }, render, ring, isGroup: () => isGroup(state) };
}
