// The group tiles: the local user first, then one per roster entry in roster order. No audio level
// is measured, so the level ring always shows half. Names go in as text only.
import { isHost } from '../machine/draft.js';
import { initials, shortNpub } from '../../shared/peer-text.js';

const SVG_NS = 'http://www.w3.org/2000/svg';

function levelRing(doc) {
  const svg = doc.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('viewBox', '0 0 68 68');
  svg.setAttribute('class', 'hc-ring');
  for (const [cls, dash] of [['hc-ring-track', null], ['hc-ring-level', '94 188']]) {
    const c = doc.createElementNS(SVG_NS, 'circle');
    c.setAttribute('cx', '34');
    c.setAttribute('cy', '34');
    c.setAttribute('r', '30');
    c.setAttribute('class', cls);
    if (dash) c.setAttribute('stroke-dasharray', dash);
    svg.appendChild(c);
  }
  return svg;
}

function tile(doc, { name, sub, muted, host, pending }) {
  const t = doc.createElement('div');
  t.className = 'hc-tile';
  const face = doc.createElement('div');
  face.className = 'hc-tile-face';
  const disc = doc.createElement('div');
  disc.className = `hc-tile-disc${pending ? ' hc-pending' : ''}`;
  disc.textContent = initials(name);
  face.append(levelRing(doc), disc);
  if (muted) {
    const b = doc.createElement('span');
    b.className = 'hc-badge-muted';
    b.title = 'Muted';
    b.textContent = '🔇';
    face.appendChild(b);
  }
  if (host) {
    const b = doc.createElement('span');
    b.className = 'hc-badge-host';
    b.textContent = 'HOST';
    face.appendChild(b);
  }
  const n = doc.createElement('div');
  n.className = 'hc-tile-name';
  n.textContent = name;
  const s = doc.createElement('div');
  s.className = 'hc-tile-sub';
  s.textContent = sub;
  t.append(face, n, s);
  return t;
}

const SUB = { pending: 'Ringing…', connecting: 'Connecting…', active: '' };

export function renderTiles(doc, container, state, labelFor) {
  const list = [tile(doc, { name: 'You', sub: 'You', muted: state.muted, host: isHost(state), pending: false })];
  for (const p of state.participants.values()) {
    const name = p.label || labelFor(p.peerHex) || shortNpub(p.peerHex);
    list.push(
      tile(doc, {
        name,
        sub: SUB[p.phase] ?? '',
        muted: p.muted,
        host: p.isHost || p.peerHex === state.hostHex,
        pending: p.phase === 'pending',
      }),
    );
  }
  container.replaceChildren(...list);
}
