// The user id's QR card over the Account pane: centred at every opening, draggable by its head.
import { $, h } from '../../core/dom.js';
import { copyText } from '../../core/clipboard.js';
import { libs } from '../../core/libs.js';
import { userIdText } from './account.js';

const SIZE = 240;
const QUIET = 12;
let encoder = null; // the QR library's factory, once loaded

// Starts the library load without waiting; until it arrives the card draws the text fallback.
function loadEncoder() {
  libs
    .qrcode()
    .then((m) => {
      encoder = typeof m.default === 'function' ? m.default : null;
    })
    .catch(() => {});
}

export function drawCode(canvas, text, qr = encoder) {
  const g = canvas.getContext('2d');
  g.fillStyle = '#fff';
  g.fillRect(0, 0, SIZE, SIZE);
  g.fillStyle = '#000';
  if (qr) {
    try {
      const code = qr(0, 'M');
      code.addData(text);
      code.make();
      const n = code.getModuleCount();
      const cell = Math.floor((SIZE - 2 * QUIET) / n);
      const offset = Math.floor((SIZE - cell * n) / 2);
      for (let r = 0; r < n; r++) {
        for (let c = 0; c < n; c++) if (code.isDark(r, c)) g.fillRect(offset + c * cell, offset + r * cell, cell, cell);
      }
      return 'qr';
    } catch {
      g.fillStyle = '#fff';
      g.fillRect(0, 0, SIZE, SIZE);
      g.fillStyle = '#000';
    }
  }
  // Without an encoder: the text itself, wrapped, so the id can still be read off the screen.
  g.font = '9px ui-monospace, Menlo, Consolas, monospace';
  let line = '';
  let y = 20;
  for (const ch of text) {
    line += ch;
    if (g.measureText(line).width > 220) {
      g.fillText(line, 10, y);
      line = '';
      y += 11;
      if (y > 230) return 'text';
    }
  }
  if (line) g.fillText(line, 10, y);
  return 'text';
}

function build() {
  const layer = h('div', { id: 'qrLayer', class: 'qr-layer', hidden: '' }, [
    h('div', { id: 'qrCard', class: 'qr-card', role: 'dialog', 'aria-labelledby': 'qrHeadTitle' }, [
      h('div', { id: 'qrHead', class: 'qr-head' }, [
        h('span', { id: 'qrHeadTitle', text: 'Scan to add me as a contact' }),
        h('button', { id: 'qrClose', type: 'button', class: 'icon-btn', 'aria-label': 'Close', text: '✕' }),
      ]),
      h('div', { class: 'qr-body' }, [
        h('canvas', { id: 'qrCanvas', width: SIZE, height: SIZE }),
        h('div', { class: 'qr-side' }, [
          h('div', { id: 'qrTitle', class: 'qr-title' }),
          h('div', { id: 'qrNote', class: 'hint' }),
          h('div', { id: 'qrLabel', class: 'mono qr-label' }),
        ]),
      ]),
    ]),
  ]);
  document.querySelector('#settingsModal .settings-content').append(layer);
  return layer;
}

function centre(layer, card) {
  const lw = layer.clientWidth;
  const lh = layer.clientHeight;
  const w = Math.min(560, lw);
  card.style.width = w + 'px';
  card.style.left = Math.max(8, Math.round((lw - w) / 2)) + 'px';
  card.style.top = Math.max(8, Math.round((lh - Math.min(420, lh)) / 2)) + 'px';
}

function closeCard() {
  const layer = $('qrLayer');
  if (layer) layer.hidden = true;
}

export function showQrCard() {
  const text = userIdText();
  if (!text) return;
  const layer = $('qrLayer');
  $('qrTitle').textContent = 'Your user id (npub)';
  $('qrNote').textContent =
    'Anyone who scans it can start a chat with you. This does not share your account — only your public identity.';
  $('qrLabel').textContent = text;
  $('qrCanvas').dataset.drawn = drawCode($('qrCanvas'), text);
  layer.hidden = false;
  centre(layer, $('qrCard'));
}

function dragBy(head, card, layer) {
  head.addEventListener('pointerdown', (ev) => {
    if (ev.button !== 0 || ev.target.closest('button')) return;
    ev.preventDefault();
    const start = card.getBoundingClientRect();
    const dx = ev.clientX - start.left;
    const dy = ev.clientY - start.top;
    const move = (e) => {
      const box = layer.getBoundingClientRect();
      const maxX = box.width - Math.min(60, card.offsetWidth);
      const maxY = box.height - Math.min(36, card.offsetHeight);
      card.style.left = Math.max(0, Math.min(maxX, e.clientX - box.left - dx)) + 'px';
      card.style.top = Math.max(0, Math.min(maxY, e.clientY - box.top - dy)) + 'px';
    };
    const up = () => {
      document.removeEventListener('pointermove', move);
      document.removeEventListener('pointerup', up);
    };
    document.addEventListener('pointermove', move);
    document.addEventListener('pointerup', up);
  });
}

let copiedTimer = null;
let copyIcon = null;

async function copyUserId() {
  const text = userIdText();
  if (!text) return;
  await copyText(text);
  const btn = $('copyNpubBtn');
  copyIcon ??= btn.querySelector('svg')?.cloneNode(true);
  btn.textContent = 'Copied';
  clearTimeout(copiedTimer);
  copiedTimer = setTimeout(() => btn.replaceChildren(copyIcon.cloneNode(true)), 1200);
}

export function setupQrCard() {
  const layer = build();
  loadEncoder();
  $('showQrBtn').addEventListener('click', showQrCard);
  $('copyNpubBtn').addEventListener('click', copyUserId);
  $('qrClose').addEventListener('click', closeCard);
  document.addEventListener('keydown', (ev) => {
    if (ev.key === 'Escape' && !layer.hidden) closeCard();
  });
  dragBy($('qrHead'), $('qrCard'), layer);
}
